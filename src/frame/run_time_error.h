// Raising run-time errors. raise_error throws; the frame catches at the top, reports
// and runs the end sequence. Inside the line input's error trap the error refuses the
// typed line instead.
#pragma once

#include <cstdint>
#include <source_location>

namespace spk {

// Where the script called the service that failed: a fixed segment per script file,
// the line as offset.
struct CallSite {
  uint16_t segment = 0;
  uint16_t offset = 0;
  static CallSite from(const std::source_location& where);
  bool operator==(const CallSite&) const = default;
};

using Where = std::source_location;

struct RunTimeError {
  uint16_t code;
};

struct TrappedError {
  uint16_t code;
};

// Set while the line input stores a typed answer.
void set_error_trap(bool on);
bool error_trap_set();

[[noreturn]] void raise_error(uint16_t code);

}  // namespace spk
