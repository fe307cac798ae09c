/*
 * Shared by wait_for_key and the handlers that end its wait.
 */
#pragma once

#include <cstdint>

namespace spk {

struct KeyWaitState {
  bool waiting = false;
  bool timed = false;
  uint32_t ticks_left = 0;
};

}  // namespace spk
