#include "synth/band_limited_steps.h"

#include <algorithm>
#include <cmath>

#include "synth/step_table.h"

namespace spk {
namespace {

constexpr int kTaps = BandLimitedSteps::kTaps;
constexpr int kPhases = BandLimitedSteps::kPhases;
constexpr int kIntervals = kPhases / 2;
using Interval = StepInterval;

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
  if (p < kIntervals) return {&step_table()[static_cast<size_t>(p)], u, false};
  return {&step_table()[static_cast<size_t>(kPhases - 1 - p)], 1 - u, true};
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

// On x86-64 the same loops eight or four doubles wide where the machine has AVX-512 or
// AVX (the same operations, each rounded as it is, so the same sums: the file is built
// without contracting a product and a sum into one), chosen once at run time rather
// than through an indirect function that the loader would resolve before any sanitiser
// has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target("avx512f")]] void add_taps_avx512(double* __restrict dst, const Place& at, double delta) {
  add_taps_here(dst, at, delta);
}

[[gnu::target("avx")]] void add_taps_avx(double* __restrict dst, const Place& at, double delta) {
  add_taps_here(dst, at, delta);
}

void add_taps(double* __restrict dst, const Place& at, double delta) {
  static const int width = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx") ? 4 : 2;
  if (width == 8)
    add_taps_avx512(dst, at, delta);
  else if (width == 4)
    add_taps_avx(dst, at, delta);
  else
    add_taps_here(dst, at, delta);
}
#else
void add_taps(double* __restrict dst, const Place& at, double delta) { add_taps_here(dst, at, delta); }
#endif

}  // namespace

BandLimitedSteps::BandLimitedSteps() { step_table(); }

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
