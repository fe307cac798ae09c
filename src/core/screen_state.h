#pragma once

#include <cstdint>

#include "platform/display.h"

namespace spk {

struct ScreenState {
  uint8_t cursor_row = 1;
  uint8_t cursor_column = 1;  // width + 1 at a pending wrap
  uint8_t width = 80;
  uint8_t height = 25;
  uint8_t view_top = 1;
  uint8_t view_bottom = 24;
  uint8_t foreground = 7;
  uint8_t background = 0;
  uint8_t attribute = 0x07;
  uint8_t fill_attribute = 0x07;
  bool cursor_visible = false;
  bool key_line_shown = false;
  bool echo_mode = false;
  bool echo_route = false;
  bool prepared = false;
  bool scroll_pending = false;
  bool layout_change_pending = false;
  CursorShape saved_cursor = CursorShape::Default;
  bool output_redirected = false;
  uint8_t redirected_column = 1;
  // The display's layout at start, given back when it was switched.
  uint8_t saved_width = 80;
  uint8_t saved_height = 25;
  // Working state: a 255 held back in echo mode.
  bool held_255 = false;
};

}  // namespace spk
