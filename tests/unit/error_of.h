#pragma once

#include <functional>

#include "core/run_time_error.h"

namespace spk::test {

// The run-time error a call raises, or -1.
inline int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunTimeError& e) {
    return e.code;
  }
  return -1;
}

}  // namespace spk::test
