/*
 * Reads the time of day from the machine as seconds and builds the script's wait on it, looking at
 * the clock again whenever the system tick has changed.
 */
#include "script/clock.h"

namespace spk {

Single seconds_since_midnight(Context& ctx) {
  uint32_t hundredths;
  {
    InterruptsOff off(ctx.machine);
    hundredths = ctx.machine.time_of_day_hundredths();
  }
  return store_single(static_cast<Wide>(hundredths) / 100);
}

void delay_seconds(Context& ctx, const Single& seconds, const Where& where) {
  ctx.enter(where);
  Single start = seconds_since_midnight(ctx);
  Wide end = static_cast<Wide>(start) + seconds;
  Wide days = 0;
  Single previous = start;
  while (true) {
    uint64_t tick;
    {
      // Taken before the clock is read, so a tick arriving between the two readings ends the wait
      // below at once.
      InterruptsOff off(ctx.machine);
      tick = ctx.machine.system_ticks();
    }
    Single reading = seconds_since_midnight(ctx);
    if (reading < previous) days += 86400;  // the clock passed midnight
    previous = reading;
    if (greater_equal(static_cast<Wide>(reading) + days, end)) return;
    ctx.machine.wait_until([&] { return ctx.machine.system_ticks() != tick; });
  }
}

}  // namespace spk
