// The printer echo: bytes the text screen prints, also written to the printer stream.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace spk {

// Writes one echoed byte (13 followed by 10); a failed write is a run-time error.
void printer_echo_byte(Context& ctx, uint8_t byte);

}  // namespace spk
