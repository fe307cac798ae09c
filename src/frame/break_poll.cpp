/*
 * Separates noticing a key from acting on it. The installed handlers only set flags or end a key
 * wait; poll_break, called where the program can stop, toggles echo or pause, holds the program
 * while paused, and throws once it has taken a break request.
 */
#include "frame/break_poll.h"

#include "frame/program.h"
#include "input/key_wait.h"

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
        f.paused = false;
        served = true;
      }
    }
    if (served) continue;
    if (!f.paused) break;
    // While paused, a new request ends this wait; a second pause request toggles the state back
    // and the loop is left.
    ctx.machine.wait_until([&] { return break_poll_due(ctx); });
  }
  // The flag is cleared before the throw, and the InterruptsOff block is already closed because
  // interrupt_program opens its own.
  if (f.interruption_requested) {
    f.interruption_requested = false;
    interrupt_program(ctx);
  }
}

void install_keyboard_handlers(Context& ctx) {
  KeyboardHandlers h;
  h.key_down = [&ctx] { key_down_handler(ctx); };
  h.pause = [&ctx] {
    if (ctx.frame.pause_key_trapped) ctx.frame.pause_request = true;
  };
  h.print_echo = [&ctx] {
    if (ctx.frame.print_key_trapped) ctx.frame.print_request = true;
  };
  h.paused = [&ctx] { return ctx.frame.paused; };
  ctx.keyboard.set_handlers(std::move(h));
  ctx.machine.set_tick_hook([&ctx] { key_wait_tick_handler(ctx); });
}

}  // namespace spk
