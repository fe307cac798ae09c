// A signal made of steps in level, each band-limited: the step response of a
// Kaiser-windowed sinc low-pass, placed at the exact time of the step (to a fraction of a
// sample) and summed in double. Times are in units of 1/kUnitsPerSample of a sample.
// The step response comes from a small table: cubic Hermite polynomials over kPhases
// intervals of a sample, half of them stored (the response is odd about its middle).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "synth/timer_rate.h"

namespace spk {

class BandLimitedSteps {
 public:
  static constexpr int kTaps = 64;  // samples that see a step change partly
  static constexpr int kHalf = kTaps / 2;
  static constexpr int kPhases = 32;
  static constexpr uint64_t kUnitsPerSample = kTimerHz;
  static constexpr size_t kRing = 512;
  // Samples rendered at most between two rounds of add_step (the caller's block).
  static constexpr size_t kMaxBlock = kRing - kTaps - 2;

  BandLimitedSteps();

  // A change of the level by delta at time `at`. Samples from floor(at/kUnitsPerSample) -
  // kHalf + 1 on see it; those already rendered keep what they had. Steps lie no further
  // ahead than kMaxBlock + kTaps samples past position().
  void add_step(uint64_t at, double delta);

  // The next sample.
  double next() {
    size_t slot = position_ & (kRing - 1);
    level_ += settled_[slot];
    settled_[slot] = 0;
    double y = level_ + window_[slot];
    window_[slot] = 0;
    ++position_;
    return y;
  }
  // The next n samples, as next() gives them, each passed on as sink(i, y), with the
  // running state kept in registers.
  template <class Sink>
  void take(size_t n, Sink&& sink) {
    double level = level_;
    size_t done = 0;
    while (done < n) {
      // A stretch that does not wrap around the ring.
      size_t slot = (position_ + done) & (kRing - 1);
      size_t run = std::min(n - done, kRing - slot);
      double* window = window_.data() + slot;
      double* settled = settled_.data() + slot;
      for (size_t i = 0; i < run; ++i) {
        level += settled[i];
        settled[i] = 0;
        double y = level + window[i];
        window[i] = 0;
        sink(done + i, y);
      }
      done += run;
    }
    level_ = level;
    position_ += n;
  }
  uint64_t position() const { return position_; }
  // No step reaches into the samples from position() on: each of them is level().
  bool settled() const { return position_ >= busy_until_; }
  // Of the next n samples: how many from position() on no step reaches (each of them
  // level()), and how many from position() on steps reach.
  size_t quiet_ahead(size_t n) const {
    if (position_ >= busy_until_) return n;
    return position_ < busy_from_ ? static_cast<size_t>(std::min<uint64_t>(n, busy_from_ - position_)) : 0;
  }
  size_t busy_ahead(size_t n) const {
    if (position_ < busy_from_ || position_ >= busy_until_) return 0;
    return static_cast<size_t>(std::min<uint64_t>(n, busy_until_ - position_));
  }
  double level() const { return level_; }
  // Passes n samples while settled() (they would all be level()).
  void skip(size_t n) { position_ += n; }

  // The step response at x samples after the step (0 before -kHalf, 1 from kHalf on), as
  // interpolated from the table.
  static double step(double x);
  // Bytes of the table.
  static size_t table_bytes();

 private:
  // Steps still moving, by sample; a step's taps are written in one run, those past the
  // end of the ring into the spare tail and folded back at once.
  std::array<double, kRing + kTaps> window_{};
  std::array<double, kRing> settled_{};  // steps complete from that sample on
  double level_ = 0;
  uint64_t position_ = 0;
  // The steps given reach the samples from busy_from_ (where the first of them that is not
  // settled begins) up to busy_until_ (the first sample past every one).
  uint64_t busy_from_ = 0;
  uint64_t busy_until_ = 0;
};

}  // namespace spk
