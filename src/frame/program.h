// Start-up and the one end sequence that every way out of the program goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "frame/context.h"

namespace spk {

// The script's main routine; it ends the program through end_program.
using ShowRoutine = std::function<void(Context&)>;

// Starts the services, runs the show and ends through finish_program; the exit code.
int start_program(Context& ctx, const ShowRoutine& show);

[[noreturn]] void end_program(Context& ctx, const Where& where = Where::current());
[[noreturn]] void interrupt_program(Context& ctx);

// The report of a run-time error: line end, message, location, line end.
void report_error(Context& ctx, uint16_t code);
// A message of the table (an error number 1 to 255 as id 1000h + n) on standard output.
void print_message(Context& ctx, uint16_t id);

// Standard output written directly: into the display's cells at the cursor with the
// attributes they hold, or to redirected standard output.
void console_text(Context& ctx, std::string_view bytes);
void console_line_end(Context& ctx);

// The module name field of the error location.
inline constexpr std::string_view kModuleName = "SPKRTEST";

}  // namespace spk
