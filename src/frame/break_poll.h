// The point where the waits of the sound services and the line editor serve the
// keyboard's print-echo, pause and break requests.
#pragma once

#include "frame/context.h"

namespace spk {

void poll_break(Context& ctx);
// Whether a request waits for poll_break (read with the machine's lock held).
bool break_poll_due(const Context& ctx);
// Installs the keyboard handlers that raise the requests and end key waits.
void install_keyboard_handlers(Context& ctx);

}  // namespace spk
