// How the test framework prints keys in a failure: "Ctrl+Left", "'j' (106)", "Press Alt+F5 repeat".
#pragma once

#include <iterator>
#include <ostream>

#include "platform/key_events.h"
#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace spk {

// The enum value is the index, so the names must stand in the order of ExtKey. A value beyond the
// table prints as ExtKey? instead of reading past its end.
inline const char* ext_key_name(ExtKey e) {
  static constexpr const char* kNames[] = {
      "None", "Left", "Right", "Up", "Down", "Home", "End", "PgUp", "PgDn", "Ins", "Del",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Tab", "Digit2", "AltLetter", "CtrlBreak", "Other",
  };
  // Stops the build when a value is added before Other without a name here; two swapped names
  // would still pass.
  static_assert(std::size(kNames) == static_cast<size_t>(ExtKey::Other) + 1);
  auto i = static_cast<size_t>(e);
  return i < std::size(kNames) ? kNames[i] : "ExtKey?";
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Key.
inline void PrintTo(const Key& k, std::ostream* os) {
  if (k.mods & kShift) *os << "Shift+";
  if (k.mods & kCtrl) *os << "Ctrl+";
  if (k.mods & kAlt) *os << "Alt+";
  if (k.is_character()) {
    // Only 32 to 126 are shown as a character; Enter prints just (13).
    if (k.ch >= 32 && k.ch < 127) *os << '\'' << static_cast<char>(k.ch) << "' ";
    *os << '(' << static_cast<int>(k.ch) << ')';
    if (k.ext != ExtKey::None) *os << " with " << ext_key_name(k.ext);
  } else {
    *os << ext_key_name(k.ext);
  }
}

inline void PrintTo(KeyEventKind kind, std::ostream* os) {
  static constexpr const char* kNames[] = {"Press", "KeyDown", "Pause", "PrintEcho", "CtrlBreak", "Release",
                                           "SpecialRelease"};
  auto i = static_cast<size_t>(kind);
  *os << (i < std::size(kNames) ? kNames[i] : "KeyEventKind?");
}

inline void PrintTo(const KeyInput& in, std::ostream* os) {
  PrintTo(in.kind, os);
  *os << ' ';
  PrintTo(in.key, os);
  if (in.repeat) *os << " repeat";
}

}  // namespace spk
