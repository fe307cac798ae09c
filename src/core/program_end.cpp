/*
 * Both exits throw, so the show unwinds to start_program; an interruption first drops waiting keys
 * and records its message id.
 */
#include "core/program_end.h"

#include "core/error_codes.h"

namespace spk {

void end_program(Context& ctx, const Where& where) {
  ctx.enter(where);
  throw NormalEnd{};
}

void interrupt_program(Context& ctx) {
  {
    InterruptsOff off(ctx.machine);
    ctx.keyboard.discard_keys();
  }
  ctx.frame.error_code = err::kMsgInterrupted;
  throw Interruption{};
}

}  // namespace spk
