// A browser's key event (its `code`, `key` and modifiers) as a key of the PC keyboard,
// named as the key scripts name keys ("j", "Enter", "Ctrl+Left", "Shift", "Pause",
// "Release j"), so that the page's record of keys plays back on the simulated machine.
#pragma once

#include <string>

namespace spk {

struct BrowserKey {
  std::string code;  // the physical key: "KeyA", "ShiftLeft", "Numpad4", "Pause", ...
  std::string key;   // what it means in the layout: "a", "@", "ArrowLeft", "Dead", ...
  bool down = true;  // keydown (a repeat too) or keyup
  bool shift = false, ctrl = false, alt = false;
};

// The key's name; every key going down has one (a key that types nothing is "KeyDown"
// unless it has a name of its own), a key going up is "Release" and its name.
std::string pc_key_name(const BrowserKey& k);

}  // namespace spk
