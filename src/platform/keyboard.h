// The keyboard: key presses in typing order, key-down notices, and the Pause and
// print-echo keys as events apart from typed keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace spk {

enum class ExtKey : uint8_t {
  None,
  Left, Right, Up, Down, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Tab,         // Tab with a modifier (Shift+Tab)
  Digit2,      // Ctrl+2
  AltLetter,   // Alt with A to Z, a digit, minus or equals
  CtrlBreak,   // the key with neither character nor key code
  Other,
};

inline constexpr uint8_t kShift = 1, kCtrl = 2, kAlt = 4;

// A key press: a character key (ch 1 to 255) or an extended key (ch 0).
struct Key {
  uint8_t ch = 0;
  ExtKey ext = ExtKey::None;
  uint8_t mods = 0;

  static Key character(uint8_t c) { return Key{c, ExtKey::None, 0}; }
  static Key extended(ExtKey e, uint8_t m = 0) { return Key{0, e, m}; }
  bool is_character() const { return ch != 0; }
  bool operator==(const Key&) const = default;
};

// What the services are about to wait for; the simulated machine types its scripted
// answers on it. A real terminal's keyboard reads keys for the line editor and the key
// prompt, and holds no more than the reference keyboard's buffer otherwise. Done: the
// line editor has its line, nothing reads keys now.
enum class KeyDemand : uint8_t { LineEditor, KeyWait, KeyPrompt, Done };

// Events the keyboard raises as keys go down, each run with the machine's lock held.
struct KeyboardHandlers {
  std::function<void()> key_down;     // every key going down (modifiers, repeats)
  std::function<void()> pause;        // Pause / Ctrl+Num Lock
  std::function<void()> print_echo;   // Ctrl+PrtSc
  // Whether the program is paused: then the next key event other than Shift, Ctrl,
  // Alt, Ins, the lock keys and Ctrl+Break raises pause() again and is discarded.
  std::function<bool()> paused;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  virtual void set_handlers(KeyboardHandlers handlers) = 0;
  // Whether a key press waits in the buffer (call with the machine's lock held).
  virtual bool key_waiting() = 0;
  // Takes the next key press, if one waits.
  virtual std::optional<Key> take_key() = 0;
  // Discards every key press waiting.
  virtual void discard_keys() = 0;
  // Notice that a service is about to wait for a key.
  virtual void demand(KeyDemand) {}
  // Whether any key could ever arrive (false with no terminal at all).
  virtual bool present() { return true; }
  // An enhanced keyboard marks its separate cursor keys with the codes 224 and 240, so
  // the line editor drops those characters.
  virtual bool enhanced() { return true; }
};

}  // namespace spk
