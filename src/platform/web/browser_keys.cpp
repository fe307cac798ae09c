/*
 * Turns one browser key event into the key name that the key scripts use. A key going up is named
 * by handling the same event as a key going down and putting "Release" in front. For a key going
 * down the first match returns, so the order of the tests decides: physical codes of the modifier
 * and lock keys, then keys known by their meaning, then Ctrl and Alt combinations, and last the
 * character itself if code page 437 has it.
 */
#include "platform/web/browser_keys.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/cp437.h"

namespace spk {
namespace {

// The one code point of a UTF-8 text, or 0 when it holds none or more than one.
char32_t single_code_point(const std::string& s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The lead byte gives the length: for C3 A9, C3 >> 5 is 6, so two bytes. A name such as "Enter"
  // is longer than its first byte announces and yields 0.
  size_t len = b(0) < 0x80 ? 1 : (b(0) >> 5) == 6 ? 2 : (b(0) >> 4) == 14 ? 3 : (b(0) >> 3) == 30 ? 4 : 0;
  if (len == 0 || s.size() != len) return 0;
  if (len == 1) return b(0);
  // The mask keeps the payload bits of the lead byte: C3 & 1F is 3, and with A9 this makes (3 <<
  // 6) | 29h = E9h.
  char32_t cp = b(0) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

// Keys named by their meaning (the numeric keypad without Num Lock means these too).
const std::map<std::string, std::string>& movement_keys() {
  static const std::map<std::string, std::string> names = {
      {"ArrowLeft", "Left"}, {"ArrowRight", "Right"}, {"ArrowUp", "Up"},  {"ArrowDown", "Down"},
      {"Home", "Home"},      {"End", "End"},          {"PageUp", "PgUp"}, {"PageDown", "PgDn"},
      {"Insert", "Ins"},     {"Delete", "Del"},
  };
  return names;
}

std::string prefixed(const BrowserKey& k, const std::string& name) {
  std::string p;
  if (k.shift) p += "Shift+";
  if (k.ctrl) p += "Ctrl+";
  if (k.alt) p += "Alt+";
  return p + name;
}

// The letter of a letter key in the layout, else by its position.
char letter_of(const BrowserKey& k) {
  // The layout goes first, so a remapped letter keeps its meaning; a key whose text is not one
  // ASCII letter falls back to its position.
  if (k.key.size() == 1 && std::isalpha(static_cast<unsigned char>(k.key[0])))
    return static_cast<char>(std::tolower(static_cast<unsigned char>(k.key[0])));
  if (k.code.size() == 4 && k.code.compare(0, 3, "Key") == 0) return static_cast<char>(std::tolower(k.code[3]));
  return 0;
}

std::string character_name(uint8_t byte) {
  if (byte == 32) return "Space";
  if (byte > 32 && byte < 127) return std::string(1, static_cast<char>(byte));
  return "#" + std::to_string(byte);
}

}  // namespace

std::string pc_key_name(const BrowserKey& k) {
  if (!k.down) {
    BrowserKey down = k;
    down.down = true;
    return "Release " + pc_key_name(down);
  }
  const std::string& c = k.code;
  if (c == "ShiftLeft" || c == "ShiftRight") return "Shift";
  if (c == "ControlLeft" || c == "ControlRight") return "Ctrl";
  if (c == "AltLeft" || c == "AltRight") return "Alt";
  if (c == "CapsLock" || c == "ScrollLock") return c;
  if (c == "NumLock") return k.ctrl ? "Ctrl+NumLock" : "NumLock";
  if (c == "Pause" || k.key == "Pause" || k.key == "Cancel") return k.ctrl ? "Ctrl+Break" : "Pause";
  if (c == "PrintScreen") return k.ctrl ? "Ctrl+PrtSc" : "KeyDown";
  if (k.key == "Enter") return k.ctrl ? "Ctrl+Enter" : "Enter";
  if (k.key == "Backspace") return k.ctrl ? "Ctrl+Backspace" : "Backspace";
  if (k.key == "Escape") return "Esc";
  if (k.key == "Tab") {
    if (k.ctrl || k.alt) return "KeyDown";
    return k.shift ? "Shift+Tab" : "Tab";
  }
  if (auto it = movement_keys().find(k.key); it != movement_keys().end()) return prefixed(k, it->second);
  if (k.key.size() >= 2 && k.key[0] == 'F' && std::isdigit(static_cast<unsigned char>(k.key[1]))) {
    int n = std::atoi(k.key.c_str() + 1);
    // Comparing with the rebuilt name refuses texts that atoi reads only in part, such as "F1x".
    if (n >= 1 && n <= 12 && k.key == "F" + std::to_string(n)) return prefixed(k, k.key);
  }
  char32_t cp = single_code_point(k.key);
  // AltGr arrives as Ctrl and Alt together with the character it makes.
  bool alt_gr = k.ctrl && k.alt && cp > 32;
  // An AltGr character skips this branch and the Alt one, and is named below as a plain character.
  if (k.ctrl && !alt_gr) {
    // Subtracting 32 gives the capital: 'c' (99) becomes 'C' (67).
    if (char l = letter_of(k)) return std::string("Ctrl+") + static_cast<char>(l - 32);
    if (c == "Digit2") return "Ctrl+2";
    if (c == "Digit6") return "Ctrl+^";
    if (c == "Minus") return "Ctrl+_";
    if (c == "Space") return "Space";
    if (cp == '[' || cp == '\\' || cp == ']') return std::string("Ctrl+") + static_cast<char>(cp);
    return "KeyDown";
  }
  if (k.alt && !alt_gr) {
    if (char l = letter_of(k)) return std::string("Alt+") + l;
    if (c.size() == 6 && c.compare(0, 5, "Digit") == 0) return std::string("Alt+") + c[5];
    if (c == "Minus") return "Alt+-";
    if (c == "Equal") return "Alt+=";
    return "KeyDown";
  }
  if (cp >= 32) {
    if (auto byte = cp437::from_unicode(cp); byte && *byte != 0) return character_name(*byte);
  }
  return "KeyDown";
}

}  // namespace spk
