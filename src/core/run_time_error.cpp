/*
 * Turns an error number into an exception, whose type depends on the trap, and a source position
 * into a segment and offset.
 */
#include "core/run_time_error.h"

#include <cstring>

#include "core/error_codes.h"

namespace spk {
namespace {
thread_local bool g_error_trap = false;
}

CallSite CallSite::from(const Where& where) {
  const char* file = where.file;
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  uint16_t hash = 0x1F3B;
  for (const char* p = base; *p; ++p) hash = static_cast<uint16_t>(hash * 31 + static_cast<uint8_t>(*p));
  return CallSite{hash, static_cast<uint16_t>(where.line)};
}

void set_error_trap(bool on) { g_error_trap = on; }

void raise_error(uint16_t code) {
  if (code == 0) code = err::kStringSpaceCorrupt;
  if (g_error_trap) {
    // The trap serves one error: cleared before the throw, it must be set again for the next.
    g_error_trap = false;
    throw TrappedError{code};
  }
  throw RunTimeError{code};
}

}  // namespace spk
