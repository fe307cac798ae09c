// The speaker's sound: the timer chip (timer_chip.h) drives the level, +-kAmplitude while
// it counts an audible divisor and 0 (the cone at rest) otherwise; every change of the
// level becomes a band-limited step (band_limited_steps.h). The speaker gate fades the
// output in and out over a short ramp, and a DC blocker of a few hertz centres it.
// Times are in units of one timer cycle x the sample rate, so one sample is 1193180 units
// and one timer cycle `rate` units: exact integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "synth/band_limited_steps.h"
#include "synth/timer_chip.h"
#include "synth/timer_rate.h"
#include "synth/tone_event.h"

namespace spk {

class SquareSynth {
 public:
  static constexpr int kLookahead = BandLimitedSteps::kHalf + 1;  // events must be known this far ahead
  static constexpr uint16_t kInaudibleBelow = 60;                 // divisors of tones above 20 kHz
  static constexpr double kAmplitude = 0.25;                      // -12 dBFS
  static constexpr uint64_t kUnitsPerSample = BandLimitedSteps::kUnitsPerSample;
  static_assert(kUnitsPerSample == kTimerHz);

  explicit SquareSynth(unsigned rate, bool dc_blocker = true);

  unsigned rate() const { return rate_; }

  // Events, in non-decreasing time. Returns false when the event queue is full.
  bool speaker(uint64_t at, bool on);
  bool prepare(uint64_t at);
  bool divisor(uint64_t at, uint16_t d);
  bool add(uint64_t at, ToneEvent::Kind kind, uint16_t divisor = 0);

  // Renders the next n samples; every event up to kLookahead samples past them must
  // have been given.
  void render(float* out, size_t n);
  uint64_t samples_rendered() const { return steps_.position(); }

 private:
  struct Event {
    uint64_t at;
    ToneEvent::Kind kind;
    uint16_t divisor;
  };
  static constexpr size_t kEventCapacity = 512;
  static constexpr size_t kRing = BandLimitedSteps::kRing;

  void advance_timeline(uint64_t until);
  void apply(const Event& e);
  void level_changed(uint64_t at);
  double level() const;
  void render_block(float* out, size_t n);
  // n samples with the gain constant (0 or 1) and no gate change among them.
  void render_steady(float* out, size_t n);
  // Those of them that steps still reach, one by one.
  void render_moving(float* out, size_t n);
  // Those that no step reaches: all of one level, the blocker only decaying after the
  // first.
  void render_settled(float* out, size_t n);
  // n samples of the blocker's decay from y on (0 + r y each), as output; to_rest: a
  // value below rest is 0, and so is everything after it. Returns the last value.
  double decay(float* out, size_t n, double y, bool to_rest) const;
  // The DC blocker on one sample (when it is on), as output.
  float filtered(double y);

  unsigned rate_;
  bool dc_blocker_;
  TimerChip chip_;
  BandLimitedSteps steps_;
  double level_ = 0;
  // The speaker gate, applied at output time.
  bool gate_ = false;
  double gain_ = 0;
  double ramp_step_;
  std::array<int8_t, kRing> gate_change_{};  // +1 on, -1 off, at that sample
  uint64_t gate_busy_until_ = 0;              // the first sample past every gate change
  // Events not yet applied.
  std::array<Event, kEventCapacity> events_{};
  size_t event_head_ = 0, event_count_ = 0;
  uint64_t last_event_ = 0;
  // The DC blocker.
  double dc_x_ = 0, dc_y_ = 0, dc_r_;
  // The decay's values in groups, unchecked while the group starts above this.
  static constexpr size_t kDecayGroup = 64;
  double dc_group_above_rest_;
};

// The samples from the start up to end_cycle (in timer cycles).
uint64_t samples_until(uint64_t end_cycle, unsigned rate);

// Renders a whole recorded sequence of events (cycles in timer cycles) up to end_cycle,
// handing the samples over in runs as they are rendered.
void render_tone_events(const std::vector<ToneEvent>& events, unsigned rate, uint64_t end_cycle,
                        const std::function<void(const float*, size_t)>& take, bool dc_blocker = true);
// The same, all in one vector.
std::vector<float> render_tone_events(const std::vector<ToneEvent>& events, unsigned rate,
                                      uint64_t end_cycle, bool dc_blocker = true);

}  // namespace spk
