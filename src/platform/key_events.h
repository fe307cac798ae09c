// What the keyboard does with a key event, the same on every machine: while paused only
// an ordinary key going down or up counts (it ends the pause and is discarded); otherwise
// every key going down is a key-down notice, typed keys enter the buffer, Pause and Ctrl+PrtSc raise their
// requests, and Ctrl+Break empties the buffer and leaves the key with no code in it.
#pragma once

#include <deque>

#include "platform/keyboard.h"

namespace spk {

enum class KeyEventKind : uint8_t {
  Press,      // a key goes down and is typed (it enters the buffer)
  KeyDown,    // a key goes down that types nothing (Shift, Ctrl, Alt, a lock key)
  Pause,      // Pause, or Ctrl+Num Lock
  PrintEcho,  // Ctrl+PrtSc
  CtrlBreak,  // Ctrl+Break
  Release,         // an ordinary key goes up
  SpecialRelease,  // Shift, Ctrl, Alt, Ins, a lock key, Pause or Print Screen goes up
  HostKey,         // Ctrl+F9: the host's own key, which ends the program; never the machine's
};

// Runs with the machine's lock held.
inline void handle_key_event(const KeyboardHandlers& h, std::deque<Key>& buffer, KeyEventKind kind, const Key& key) {
  if (h.paused && h.paused()) {
    // Shift, Ctrl, Alt, Ins, the lock keys, Pause and Ctrl+Break leave the pause on.
    bool ordinary = (kind == KeyEventKind::Press && key.ext != ExtKey::Ins) || kind == KeyEventKind::Release;
    if (ordinary && h.pause) h.pause();
    return;
  }
  if (kind == KeyEventKind::Release || kind == KeyEventKind::SpecialRelease) return;
  if (h.key_down) h.key_down();
  switch (kind) {
    case KeyEventKind::Press:
      buffer.push_back(key);
      break;
    case KeyEventKind::Pause:
      if (h.pause) h.pause();
      break;
    case KeyEventKind::PrintEcho:
      if (h.print_echo) h.print_echo();
      break;
    case KeyEventKind::CtrlBreak:
      buffer.clear();
      buffer.push_back(Key::extended(ExtKey::CtrlBreak));
      break;
    default:
      break;
  }
}

}  // namespace spk
