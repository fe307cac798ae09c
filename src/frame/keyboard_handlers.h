#pragma once

#include "core/context.h"

namespace spk {

// Installs the keyboard handlers that raise the print-echo, pause and break requests
// and end key waits.
void install_keyboard_handlers(Context& ctx);

}  // namespace spk
