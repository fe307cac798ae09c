// The point where the waits of the sound services and the line editor serve the
// keyboard's print-echo, pause and break requests.
#pragma once

#include "core/context.h"

namespace spk {

void poll_break(Context& ctx);
// Whether a request waits for poll_break (read with the machine's lock held).
bool break_poll_due(const Context& ctx);

}  // namespace spk
