// Decodes terminal input into key presses: legacy xterm/VT sequences, UTF-8 characters
// as code page 437 bytes, and the kitty keyboard protocol. Replies to the start-up
// queries are taken out of the stream and never become keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/keyboard.h"

namespace spk {

struct KeyInput {
  enum Kind : uint8_t {
    Press,        // a key press for the keyboard buffer (key)
    KeyDown,      // a key went down that types nothing (a lone modifier or lock key)
    Pause,        // Pause, or Ctrl+Num Lock
    PrintEcho,    // Ctrl+Print Screen
    CtrlBreak,    // Ctrl+Pause
    Release,      // a key went up
    KittyFlags,   // the reply to the kitty query (value: the flags)
    DeviceAttributes,  // the reply to the primary device attributes query
    CursorReport,      // a cursor position report (value: row * 1000 + column)
  } kind = Press;
  Key key;
  bool repeat = false;
  int value = 0;
  static KeyInput of(Kind k, bool repeat = false, int value = 0) {
    KeyInput in;
    in.kind = k;
    in.repeat = repeat;
    in.value = value;
    return in;
  }
  static KeyInput press(Key key, bool repeat = false) {
    KeyInput in;
    in.key = key;
    in.repeat = repeat;
    return in;
  }
  bool operator==(const KeyInput&) const = default;
};

class KeyDecoder {
 public:
  // Feeds bytes; complete inputs become available through next().
  void feed(const char* bytes, size_t n);
  void feed(const std::string& s) { feed(s.data(), s.size()); }
  // Whether an Esc waits that may begin a sequence; flush() takes it as the Esc key.
  bool pending_escape() const { return !buf_.empty() && buf_[0] == '\x1b'; }
  bool has_partial() const { return !buf_.empty(); }
  void flush();
  bool available() const { return !out_.empty(); }
  KeyInput next();

 private:
  // Decodes from the front of buf_; false when more bytes are needed.
  bool decode_one();
  void emit(const KeyInput& k) { out_.push_back(k); }
  void press(Key k) { emit(KeyInput::press(k)); }
  void csi(const std::string& params, char final_byte);
  void kitty_key(int code, int mods, int event, int text);

  std::string buf_;
  std::deque<KeyInput> out_;
};

}  // namespace spk
