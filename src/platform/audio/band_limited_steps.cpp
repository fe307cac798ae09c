#include "platform/audio/band_limited_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace spk {
namespace {

// The low-pass: -6 dB at kCutoff of the sample rate; with this window its stop band
// begins near half the sample rate and lies about 145 dB down.
constexpr double kCutoff = 0.425;
constexpr double kKaiserBeta = 15.0;
constexpr int kHalf = BandLimitedSteps::kHalf;
constexpr int kTaps = BandLimitedSteps::kTaps;
constexpr int kPhases = BandLimitedSteps::kPhases;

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

// Row p holds, for each of the taps, the step response and its slope (per phase, so
// already divided by kPhases and negated: the tap's x falls as the phase grows) at
// x = tap - p / kPhases, tap running from -kHalf + 1 to kHalf.
struct StepTable {
  std::array<std::array<double, kTaps>, kPhases + 1> value;
  std::array<std::array<float, kTaps>, kPhases + 1> slope;
};

// The step response on the grid x = -kHalf + j / kPhases, normalised to end at 1.
struct Grid {
  std::vector<double> step, kernel;
};

const Grid& grid() {
  static const Grid g = [] {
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
  }();
  return g;
}

const StepTable& table() {
  static const StepTable t = [] {
    const Grid& g = grid();
    StepTable out;
    for (int p = 0; p <= kPhases; ++p)
      for (int i = 0; i < kTaps; ++i) {
        size_t j = static_cast<size_t>((i + 1) * kPhases - p);
        out.value[p][i] = g.step[j];
        out.slope[p][i] = static_cast<float>(-g.kernel[j] / kPhases);
      }
    return out;
  }();
  return t;
}

struct Hermite {
  double v0, s0, v1, s1;
  explicit Hermite(double t) {
    double u = 1 - t;
    v0 = (1 + 2 * t) * u * u;
    s0 = t * u * u;
    v1 = t * t * (3 - 2 * t);
    s1 = -t * t * u;
  }
};

// dst[i] += scale * interpolated tap i, for taps [from, to).
void add_taps(double* dst, const StepTable& t, int p, const Hermite& h, double delta, int from, int to) {
  const double* v0 = t.value[p].data();
  const float* s0 = t.slope[p].data();
  const double* v1 = t.value[p + 1].data();
  const float* s1 = t.slope[p + 1].data();
  const double a = delta * h.v0, b = delta * h.s0, c = delta * h.v1, d = delta * h.s1;
  for (int i = from; i < to; ++i) dst[i - from] += a * v0[i] + b * s0[i] + c * v1[i] + d * s1[i];
}

}  // namespace

BandLimitedSteps::BandLimitedSteps() { table(); }

size_t BandLimitedSteps::table_bytes() { return sizeof(StepTable); }

void BandLimitedSteps::add_step(uint64_t at, double delta) {
  const uint64_t sample = at / kUnitsPerSample;
  const double pos = static_cast<double>(at % kUnitsPerSample) * kPhases / static_cast<double>(kUnitsPerSample);
  int p = std::min(static_cast<int>(pos), kPhases - 1);
  const Hermite h(pos - p);
  const StepTable& t = table();
  // Tap i lands on sample first + i.
  const int64_t first = static_cast<int64_t>(sample) - kHalf + 1;
  int i = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(position_) - first, 0, kTaps));
  while (i < kTaps) {
    size_t slot = static_cast<size_t>(first + i) & (kRing - 1);
    int run = std::min<int>(kTaps - i, static_cast<int>(kRing - slot));
    add_taps(window_.data() + slot, t, p, h, delta, i, i + run);
    i += run;
  }
  uint64_t settles = std::max<uint64_t>(sample + kHalf + 1, position_);
  settled_[settles & (kRing - 1)] += delta;
  busy_until_ = std::max(busy_until_, settles + 1);
}

double BandLimitedSteps::step(double x) {
  if (x <= -kHalf) return 0;
  if (x >= kHalf) return 1;
  // x = tap - frac with tap in (-kHalf, kHalf]: frac = ceil(x) - x.
  double tap = std::ceil(x);
  double pos = (tap - x) * kPhases;
  int p = std::min(static_cast<int>(pos), kPhases - 1);
  Hermite h(pos - p);
  const StepTable& t = table();
  int i = static_cast<int>(tap) + kHalf - 1;
  return h.v0 * t.value[p][i] + h.s0 * t.slope[p][i] + h.v1 * t.value[p + 1][i] + h.s1 * t.slope[p + 1][i];
}

}  // namespace spk
