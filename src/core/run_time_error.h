// Raising run-time errors. raise_error throws; the frame catches at the top, reports
// and runs the end sequence. Inside the line input's error trap the error refuses the
// typed line instead.
#pragma once

#include <cstdint>

namespace spk {

// A call site in the source, taken as a default argument (where the call stands).
struct Where {
  const char* file = "";
  unsigned line = 0;
  static constexpr Where current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return Where{file, line};
  }
};

// Where the script called the service that failed: a fixed segment per script file,
// the line as offset.
struct CallSite {
  uint16_t segment = 0;
  uint16_t offset = 0;
  static CallSite from(const Where& where);
  bool operator==(const CallSite&) const = default;
};

struct RunTimeError {
  uint16_t code;
};

struct TrappedError {
  uint16_t code;
};

// Set while the line input stores a typed answer.
void set_error_trap(bool on);

[[noreturn]] void raise_error(uint16_t code);

}  // namespace spk
