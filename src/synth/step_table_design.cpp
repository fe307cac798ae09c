// The step table computed from its low-pass (step_table.h), at build time by the
// generator or at first use where the build cannot run it.
#include <cmath>
#include <numbers>
#include <vector>

#include "synth/step_table.h"

namespace spk {
namespace {

// The low-pass: -6 dB at kCutoff of the sample rate; with this window its stop band
// begins near half the sample rate and lies about 145 dB down.
constexpr double kCutoff = 0.425;
constexpr double kKaiserBeta = 15.0;
constexpr int kHalf = BandLimitedSteps::kHalf;
constexpr int kTaps = BandLimitedSteps::kTaps;
constexpr int kPhases = BandLimitedSteps::kPhases;
constexpr int kIntervals = kPhases / 2;

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 200; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-18 * sum) break;
  }
  return sum;
}

double kernel(double x) {
  static const double norm = bessel_i0(kKaiserBeta);
  double r = x / kHalf;
  if (std::fabs(r) >= 1) return 0;
  double u = 2 * kCutoff * x;
  double sinc = u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
  return 2 * kCutoff * sinc * bessel_i0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
}

// The kernel's integral over [a, b] (8-point Gauss-Legendre).
double integral(double a, double b) {
  static constexpr double node[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  static constexpr double weight[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  double mid = (a + b) / 2, half = (b - a) / 2, sum = 0;
  for (int i = 0; i < 4; ++i) sum += weight[i] * (kernel(mid - half * node[i]) + kernel(mid + half * node[i]));
  return sum * half;
}

// The step response on the grid x = -kHalf + j / kPhases, normalised to end at 1.
struct Grid {
  std::vector<double> step, kernel;
};

Grid grid() {
  Grid out;
  const int n = kTaps * kPhases;
  out.step.resize(n + 1);
  out.kernel.resize(n + 1);
  double sum = 0;
  for (int j = 0; j <= n; ++j) {
    double x = -kHalf + static_cast<double>(j) / kPhases;
    if (j > 0) sum += integral(x - 1.0 / kPhases, x);
    out.step[j] = sum;
    out.kernel[j] = kernel(x);
  }
  for (int j = 0; j <= n; ++j) {
    out.step[j] /= sum;
    out.kernel[j] /= sum;
  }
  return out;
}

}  // namespace

StepTable design_step_table() {
  const Grid g = grid();
  StepTable out;
  for (int p = 0; p < kIntervals; ++p)
    for (int i = 0; i < kTaps; ++i) {
      // Value and slope (per unit of u: x falls as u grows) at both ends.
      size_t j = static_cast<size_t>((i + 1) * kPhases - p);
      double v0 = g.step[j], v1 = g.step[j - 1];
      double s0 = -g.kernel[j] / kPhases, s1 = -g.kernel[j - 1] / kPhases;
      out[p].c0[i] = v0;
      out[p].d[i] = v1 - v0;
      out[p].e[i] = static_cast<float>(s0 - (v1 - v0));
      out[p].f[i] = static_cast<float>(2 * (v1 - v0) - s0 - s1);
    }
  return out;
}

}  // namespace spk
