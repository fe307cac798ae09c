/*
 * Copies bytes to the printer, adding a line feed after a carriage return.
 */
#include "screen/printer_echo.h"

namespace spk {

void printer_echo_byte(Context& ctx, uint8_t byte) {
  int error = ctx.console.write_printer(byte);
  if (error == 0 && byte == 13) error = ctx.console.write_printer(10);
  if (error != 0) {
    // Cleared before raising, so later output skips the failed printer.
    ctx.frame.printer_echo = false;
    raise_error(static_cast<uint16_t>(error));
  }
}

}  // namespace spk
