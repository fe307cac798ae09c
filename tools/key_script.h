// The timed key script of speakertest-sim --keys: one event a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_keyboard.h"

namespace spk {

struct ScriptedKey {
  uint64_t cycle = 0;
  KeyEvent event;
};

// Reads one line into `keys` (several for "text:"); blank and comment lines add none.
// Returns an empty string, or what is wrong with the line.
std::string parse_key_line(const std::string& line, std::vector<ScriptedKey>& keys);

}  // namespace spk
