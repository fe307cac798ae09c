/*
 * Carries keyboard requests from the handlers to poll_break, and the error code that decides how
 * the program ends.
 */
#pragma once

#include <cstdint>

namespace spk {

struct FrameState {
  uint16_t error_code = 0;
  bool input_redirected = false;
  bool pause_key_trapped = true;
  bool print_key_trapped = true;
  bool pause_request = false;
  bool print_request = false;
  bool break_request = false;
  bool paused = false;
  bool interruption_requested = false;
  bool printer_echo = false;
};

}  // namespace spk
