// Start-up and the one end sequence that every way out of the program goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/context.h"
#include "core/program_end.h"
#include "screen/console_output.h"

namespace spk {

// The script's main routine; it ends the program through end_program.
using ShowRoutine = std::function<void(Context&)>;

// Starts the services, runs the show and ends through finish_program; the exit code.
int start_program(Context& ctx, const ShowRoutine& show);

// The report of a run-time error: line end, message, location, line end.
void report_error(Context& ctx, uint16_t code);
// The module name field of the error location.
inline constexpr std::string_view kModuleName = "SPKRTEST";

}  // namespace spk
