/*
 * Connects the keyboard and the timer tick to the shared context. The lambdas hold a reference to
 * it, so they must be replaced before it is destroyed, as finish_program does.
 */
#include "frame/keyboard_handlers.h"

#include "input/key_wait.h"

namespace spk {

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
