// The speaker's sound: a square wave that follows the timer chip in square-wave mode
// (divisor d high for ceil(d/2), low for floor(d/2) timer cycles; a divisor written
// while counting is loaded at the end of the current half-cycle), with band-limited
// edges placed at their exact fractional sample, a short ramp when the speaker
// switches, and a DC blocker. Times are in units of one timer cycle x the sample rate,
// so one sample is 1193180 units and one cycle `rate` units: exact integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/tone_event.h"

namespace spk {

class SquareSynth {
 public:
  static constexpr int kTaps = 48;                  // width of a band-limited step, samples
  static constexpr int kLookahead = kTaps / 2 + 1;  // events must be known this far ahead
  static constexpr uint16_t kInaudibleBelow = 60;   // divisors of tones above 20 kHz
  static constexpr float kAmplitude = 0.25f;        // -12 dBFS

  explicit SquareSynth(unsigned rate, bool dc_blocker = true);

  unsigned rate() const { return rate_; }
  // Units per sample.
  static constexpr uint64_t kUnitsPerSample = kTimerHz;

  // Events, in non-decreasing time. Returns false when the event queue is full.
  bool speaker(uint64_t at, bool on);
  bool prepare(uint64_t at);
  bool divisor(uint64_t at, uint16_t d);
  bool add(uint64_t at, ToneEvent::Kind kind, uint16_t divisor = 0);

  // Renders the next n samples; every event up to kLookahead samples past them must
  // have been given.
  void render(float* out, size_t n);
  uint64_t samples_rendered() const { return position_; }

  // The band-limited step at x samples from its edge (0 before, 1 after).
  static double step(double x);

 private:
  struct Event {
    uint64_t at;
    ToneEvent::Kind kind;
    uint16_t divisor;
  };
  static constexpr size_t kEventCapacity = 512;
  static constexpr size_t kRing = 256;

  void advance_timeline(uint64_t until);
  void apply(const Event& e);
  void edge();
  void level_changed(uint64_t at);
  float level() const;

  unsigned rate_;
  bool dc_blocker_;
  // The timer chip.
  bool counting_ = false;
  bool out_high_ = true;
  uint16_t current_ = 0;
  uint16_t pending_ = 0;
  uint64_t next_edge_ = 0;
  float level_ = 0;
  // The speaker gate, applied at output time.
  bool gate_ = false;
  float gain_ = 0;
  std::array<int8_t, kRing> gate_change_{};  // +1 on, -1 off, at that sample
  // Events not yet applied.
  std::array<Event, kEventCapacity> events_{};
  size_t event_head_ = 0, event_count_ = 0;
  uint64_t last_event_ = 0;
  // Band-limited steps in flight.
  std::array<float, kRing> window_{};
  std::array<float, kRing> settled_{};
  float dc_ = 0;
  uint64_t position_ = 0;
  // The DC blocker.
  float dc_x_ = 0, dc_y_ = 0, dc_r_;
};

// Renders a whole recorded sequence of events.
std::vector<float> render_tone_events(const std::vector<ToneEvent>& events, unsigned rate,
                                      uint64_t end_cycle, bool dc_blocker = true);

}  // namespace spk
