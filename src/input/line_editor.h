// The line editor: typed characters echoed at the screen cursor, editing within the
// line, Enter to end it; keys from the keyboard or bytes of redirected standard input.
#pragma once

#include <cstdint>
#include <string>

#include "core/context.h"

namespace spk {

struct EditLine {
  static constexpr unsigned kMaxLength = 255;
  static constexpr unsigned kGroupSize = 16;

  uint8_t edit_text[kMaxLength] = {};
  uint16_t edit_length = 0;
  uint16_t edit_cursor = 0;
  bool insert_mode = false;
  std::string typed_group;
  bool edit_done = false;

  std::string text() const { return std::string(reinterpret_cast<const char*>(edit_text), edit_length); }
};

EditLine edit_line(Context& ctx);

}  // namespace spk
