/*
 * Holds the square wave as a level and the time of its next flip; control_word() halts it and the
 * next write_divisor() restarts it.
 */
#include "synth/timer_chip.h"

namespace spk {
namespace {
uint32_t count_of(uint16_t divisor) { return divisor == 0 ? 65536u : divisor; }
}  // namespace

void TimerChip::control_word() {
  counting_ = false;
  high_ = true;
  waiting_ = 0;
}

void TimerChip::write_divisor(uint64_t at, uint16_t divisor) {
  if (counting_) {
    waiting_ = count_of(divisor);
    return;
  }
  counting_ = true;
  high_ = true;
  count_ = count_of(divisor);
  next_edge_ = at + half_cycle_units();
}

void TimerChip::take_edges_before(uint64_t limit) {
  if (!counting_) return;
  while (waiting_ && next_edge_ < limit) take_edge();
  if (next_edge_ >= limit) return;
  // Whole periods: two edges each, the output back where it was.
  uint64_t high = (count_ + 1u) / 2u;
  uint64_t low = count_ / 2u;
  uint64_t period = (high + (low == 0 ? 1 : low)) * units_per_cycle_;
  // Skips whole periods yet stays below limit: with next_edge_ 10, limit 100 and period 20, 89 /
  // 20 gives 4 periods, so 90, an edge left to the loop.
  next_edge_ += (limit - 1 - next_edge_) / period * period;
  while (next_edge_ < limit) take_edge();
}

}  // namespace spk
