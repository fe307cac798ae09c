/*
 * Serves the keyboard requests that wait as flags in FrameState. Each pass takes one flag, print
 * before pause before break, until none is left and the program is not paused; a break then ends
 * the program by throwing.
 */
#include "core/break_poll.h"

#include "core/program_end.h"

namespace spk {

bool break_poll_due(const Context& ctx) {
  const FrameState& f = ctx.frame;
  return f.print_request || f.pause_request || f.break_request;
}

void poll_break(Context& ctx) {
  FrameState& f = ctx.frame;
  while (true) {
    bool served = false;
    {
      InterruptsOff off(ctx.machine);
      if (f.print_request) {
        f.print_request = false;
        f.printer_echo = !f.printer_echo;
        served = true;
      } else if (f.pause_request) {
        f.pause_request = false;
        f.paused = !f.paused;
        served = true;
      } else if (f.break_request) {
        f.break_request = false;
        f.interruption_requested = true;
        // Without this, a break during a pause would leave the loop waiting.
        f.paused = false;
        served = true;
      }
    }
    if (served) continue;
    if (!f.paused) break;
    ctx.machine.wait_until([&] { return break_poll_due(ctx); });
  }
  if (f.interruption_requested) {
    f.interruption_requested = false;
    interrupt_program(ctx);
  }
}

}  // namespace spk
