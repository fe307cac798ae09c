#include "synth/band_limited_steps.h"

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

// A step at fraction t of a sample reaches tap i (i from 0, the sample kHalf - 1 before
// the step's, to kTaps - 1) at x = i - kHalf + 1 - t. Interval p holds, for t from
// p / kPhases to (p + 1) / kPhases, each tap's cubic Hermite polynomial in u = t * kPhases
// - p, contiguous over the taps, in the form c0 + u (d + (1 - u) (e + u f)): the line
// between the interval's ends (in double) and a correction that vanishes at both ends
// (small: in float), so that neighbouring intervals meet exactly. Only the intervals with
// t below one half are kept: the kernel is even, so the step response is odd about its
// middle (s(x) = 1 - s(-x)), and the intervals past one half are those before it, taps
// reversed.
constexpr int kIntervals = kPhases / 2;
struct Interval {
  std::array<double, kTaps> c0, d;
  std::array<float, kTaps> e, f;
};
using StepTable = std::array<Interval, kIntervals>;

const StepTable& table() {
  static const StepTable t = [] {
    const Grid& g = grid();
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
  }();
  return t;
}

// Where a step's fraction of a sample falls: an interval of the table, u within it, and
// whether the interval is read mirrored.
struct Place {
  const Interval* interval;
  double u;
  bool mirrored;
};
Place place_of(double pos) {  // pos: t * kPhases, 0 <= pos < kPhases
  int p = std::min(static_cast<int>(pos), kPhases - 1);
  double u = pos - p;
  if (p < kIntervals) return {&table()[static_cast<size_t>(p)], u, false};
  return {&table()[static_cast<size_t>(kPhases - 1 - p)], 1 - u, true};
}

// dst[i] += delta * tap i, over all taps. Fixed in length and free of aliasing, so that
// the compiler vectorises its loops.
[[gnu::always_inline]] inline void add_taps_here(double* __restrict dst, const Place& at, double delta) {
  const double* __restrict c0 = at.interval->c0.data();
  const double* __restrict d = at.interval->d.data();
  const float* __restrict e = at.interval->e.data();
  const float* __restrict f = at.interval->f.data();
  const double u = at.u, rest = 1 - at.u;
  if (!at.mirrored) {
    for (int i = 0; i < kTaps; ++i) dst[i] += delta * (c0[i] + u * (d[i] + rest * (e[i] + u * f[i])));
    return;
  }
  // In two loops: one reading doubles and floats backwards is not vectorised.
  double scaled[kTaps];
  for (int i = 0; i < kTaps; ++i) scaled[i] = delta * (c0[i] + u * (d[i] + rest * (e[i] + u * f[i])));
  for (int i = 0; i < kTaps; ++i) dst[i] += delta - scaled[kTaps - 1 - i];
}

// On x86-64 the same loops four doubles wide where the machine has AVX (the same
// operations, so the same sums), chosen once at run time rather than through an
// indirect function that the loader would resolve before any sanitiser has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target("avx")]] void add_taps_avx(double* __restrict dst, const Place& at, double delta) {
  add_taps_here(dst, at, delta);
}

void add_taps(double* __restrict dst, const Place& at, double delta) {
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx)
    add_taps_avx(dst, at, delta);
  else
    add_taps_here(dst, at, delta);
}
#else
void add_taps(double* __restrict dst, const Place& at, double delta) { add_taps_here(dst, at, delta); }
#endif

}  // namespace

BandLimitedSteps::BandLimitedSteps() { table(); }

size_t BandLimitedSteps::table_bytes() { return sizeof(StepTable); }

void BandLimitedSteps::add_step(uint64_t at, double delta) {
  const uint64_t sample = at / kUnitsPerSample;
  const double pos = static_cast<double>(at % kUnitsPerSample) * kPhases / static_cast<double>(kUnitsPerSample);
  const Place place = place_of(pos);
  // Tap i lands on sample first + i.
  const int64_t first = static_cast<int64_t>(sample) - kHalf + 1;
  const size_t slot = static_cast<size_t>(first) & (kRing - 1);
  if (first >= static_cast<int64_t>(position_)) {
    // Taps past the end of the ring go to its spare tail and are folded back to its start.
    add_taps(window_.data() + slot, place, delta);
    for (size_t k = kRing; k < slot + kTaps; ++k) {
      window_[k - kRing] += window_[k];
      window_[k] = 0;
    }
  } else {
    // Its first samples are rendered already: only the rest see it.
    std::array<double, kTaps> taps{};
    add_taps(taps.data(), place, delta);
    for (int64_t i = static_cast<int64_t>(position_) - first; i < kTaps; ++i)
      window_[static_cast<size_t>(first + i) & (kRing - 1)] += taps[static_cast<size_t>(i)];
  }
  if (settled()) busy_from_ = static_cast<uint64_t>(std::max<int64_t>(first, static_cast<int64_t>(position_)));
  uint64_t settles = std::max<uint64_t>(sample + kHalf + 1, position_);
  settled_[settles & (kRing - 1)] += delta;
  busy_until_ = std::max(busy_until_, settles + 1);
}

double BandLimitedSteps::step(double x) {
  if (x <= -kHalf) return 0;
  if (x >= kHalf) return 1;
  // x = tap - t with tap in (-kHalf, kHalf]: t = ceil(x) - x.
  double tap = std::ceil(x);
  double taps[kTaps] = {};
  add_taps(taps, place_of((tap - x) * kPhases), 1.0);
  return taps[static_cast<int>(tap) + kHalf - 1];
}

}  // namespace spk
