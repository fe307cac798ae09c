// Standard output written directly: into the display's cells at the cursor with the
// attributes they hold (a line end below the last text row scrolls the text view), or
// to redirected standard output.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context.h"

namespace spk {

void console_text(Context& ctx, std::string_view bytes);
void console_line_end(Context& ctx);
// A message of the table (an error number 1 to 255 as id 1000h + n) on standard output.
void print_message(Context& ctx, uint16_t id);

}  // namespace spk
