/*
 * Waits until a key goes down or a count of timer ticks runs out. wait_for_key sets the state and
 * sleeps; whichever handler comes first clears waiting and notifies the machine.
 */
#include "input/key_wait.h"

namespace spk {

uint32_t key_wait_ticks(int32_t s) {
  uint32_t q = static_cast<uint32_t>(s) / 5;
  // Rounds 18.2 ticks a second to the nearest whole: 3 seconds give 54 + 0 + 1 = 55 for 54.6, 2
  // seconds give 36 for 36.4.
  if (s % 5 == 3 || s % 5 == 4) ++q;
  return 18u * static_cast<uint32_t>(s) + q;
}

void wait_for_key(Context& ctx, int32_t seconds, const Where& where) {
  ctx.enter(where);
  KeyWaitState& k = ctx.key_wait;
  {
    InterruptsOff off(ctx.machine);
    // Seconds outside this range start no countdown, so a key must end the wait.
    if (seconds >= 1 && seconds <= 131071) {
      k.ticks_left = key_wait_ticks(seconds);
      k.timed = true;
    }
    k.waiting = true;
  }
  if (!ctx.keyboard.present()) {
    // No key could ever end the wait.
    InterruptsOff off(ctx.machine);
    if (!k.timed) k.waiting = false;
  } else {
    ctx.keyboard.demand(KeyDemand::KeyWait);
  }
  ctx.machine.wait_until([&] { return !k.waiting; });
}

void key_down_handler(Context& ctx) {
  KeyWaitState& k = ctx.key_wait;
  if (k.waiting) {
    k.waiting = false;
    k.timed = false;
    ctx.machine.notify();
  }
}

void key_wait_tick_handler(Context& ctx) {
  KeyWaitState& k = ctx.key_wait;
  if (k.timed) {
    if (--k.ticks_left == 0) {
      k.waiting = false;
      k.timed = false;
      ctx.machine.notify();
    }
  }
}

}  // namespace spk
