// The two ways out of the show that unwind to the end sequence: the normal end and an
// interruption by Ctrl+C or Ctrl+Break.
#pragma once

#include "core/context.h"

namespace spk {

struct NormalEnd {};
struct Interruption {};

[[noreturn]] void end_program(Context& ctx, const Where& where = Where::current());
// Discards the waiting keys; the end sequence that catches the interruption writes
// "*Unterbrochen*" at the cursor.
[[noreturn]] void interrupt_program(Context& ctx);

}  // namespace spk
