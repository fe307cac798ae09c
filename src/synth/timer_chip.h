// Channel 2 of the interval timer in square-wave mode (mode 3), as far as the speaker
// hears it. What the chip does:
//  - The control word stops the counter and sets the output high; no edge follows until
//    a divisor is written.
//  - The first divisor after a control word starts counting at once: the output stays
//    high for ceil(d/2) timer cycles, then low for floor(d/2), and so on. Divisor 0 counts
//    as 65536; a low half of 0 cycles (divisor 1) lasts one cycle.
//  - A divisor written while the counter runs waits and is loaded at the end of the
//    current half-cycle, at the next output edge: the wave never breaks at a switch. Of
//    several divisors written within one half-cycle the last is loaded.
//  - With no divisor waiting the output repeats with the period of the count, so a
//    stretch of edges can be passed at once (take_edges_before) in place of one by one.
// Times are in units of one timer cycle x units_per_cycle (the synthesiser's units).
#pragma once

#include <cstdint>
#include <limits>

namespace spk {

class TimerChip {
 public:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  explicit TimerChip(uint64_t units_per_cycle) : units_per_cycle_(units_per_cycle) {}

  void control_word();
  void write_divisor(uint64_t at, uint16_t divisor);

  bool counting() const { return counting_; }
  bool output_high() const { return high_; }
  // The count in use: 1 to 65536.
  uint32_t divisor() const { return count_; }
  // When the output flips next (kNever while the counter stands).
  uint64_t next_edge() const { return counting_ ? next_edge_ : kNever; }
  bool divisor_waiting() const { return waiting_ != 0; }
  // Flips the output at next_edge(), loading a waiting divisor.
  void take_edge() {
    high_ = !high_;
    if (waiting_) {
      count_ = waiting_;
      waiting_ = 0;
    }
    next_edge_ += half_cycle_units();
  }
  // Takes every edge before `limit`: afterwards next_edge() and output_high() are what
  // calling take_edge() for each of them gives, in a few steps for any number of edges.
  void take_edges_before(uint64_t limit);

 private:
  uint64_t half_cycle_units() const {
    uint64_t cycles = high_ ? (count_ + 1u) / 2u : count_ / 2u;
    return (cycles == 0 ? 1 : cycles) * units_per_cycle_;
  }

  uint64_t units_per_cycle_;
  bool counting_ = false;
  bool high_ = true;
  uint32_t count_ = 0;
  uint32_t waiting_ = 0;  // 0: none
  uint64_t next_edge_ = 0;
};

}  // namespace spk
