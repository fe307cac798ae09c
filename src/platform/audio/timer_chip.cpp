/*
 * Works out when the timer's square wave changes level. After control_word() the first divisor
 * starts a high half-cycle at once; a later one waits until take_edge() loads it.
 */
#include "platform/audio/timer_chip.h"

namespace spk {
namespace {
// A 16-bit counter loaded with 0 runs through 65536 counts. The result is never 0, so 0 in
// waiting_ can mean that nothing waits.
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

uint64_t TimerChip::half_cycle_units() const {
  uint64_t cycles = high_ ? (count_ + 1u) / 2u : count_ / 2u;
  return (cycles == 0 ? 1 : cycles) * units_per_cycle_;
}

void TimerChip::take_edge() {
  high_ = !high_;
  if (waiting_) {
    count_ = waiting_;
    waiting_ = 0;
  }
  next_edge_ += half_cycle_units();
}

}  // namespace spk
