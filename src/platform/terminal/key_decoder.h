// Decodes terminal input into key presses: legacy xterm/VT sequences, UTF-8 characters
// as code page 437 bytes, and the kitty keyboard protocol. Replies to the start-up
// queries are taken out of the stream and never become keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/key_events.h"
#include "platform/keyboard.h"

namespace spk {

// A key event as the terminal reported it (Print echo also for Ctrl+Alt+P, Ctrl+Break
// for Ctrl+Pause, the host key for Ctrl+F9); the key is that of a press.
struct KeyInput {
  KeyEventKind kind = KeyEventKind::Press;
  Key key;
  bool repeat = false;
  static KeyInput of(KeyEventKind k, bool repeat = false) {
    KeyInput in;
    in.kind = k;
    in.repeat = repeat;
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

// Each byte is looked at a bounded number of times: a sequence cut across reads is
// continued where its scan stopped, and a control sequence whose parameters run past
// kMaxParameters bytes is garbage, dropped up to its final byte.
class KeyDecoder {
 public:
  static constexpr size_t kMaxParameters = 256;

  // Feeds bytes; complete inputs become available through next().
  void feed(const char* bytes, size_t n);
  void feed(const std::string& s) { feed(s.data(), s.size()); }
  // Whether an Esc waits that may begin a sequence; flush() takes it as the Esc key.
  bool pending_escape() const { return pos_ < buf_.size() && buf_[pos_] == '\x1b'; }
  // Whether bytes wait that may continue (a sequence begun, or garbage being dropped);
  // flush() ends them when nothing follows in time.
  bool has_partial() const { return pos_ < buf_.size() || dropping_; }
  void flush();
  bool available() const { return !out_.empty(); }
  KeyInput next();

  // The replies to the start-up queries, taken out of the stream: whether the kitty
  // flags came before the device attributes, and whether the device attributes came.
  bool kitty_flags_seen() const { return kitty_flags_seen_; }
  bool attributes_seen() const { return attributes_seen_; }

 private:
  // Decodes from buf_[pos_]; false when more bytes are needed.
  bool decode_one();
  bool decode_escape();  // at an Esc
  bool decode_csi();     // at Esc [
  bool decode_utf8();    // at a byte of 80h or more
  void decode_all();
  size_t left() const { return buf_.size() - pos_; }
  uint8_t at(size_t i) const { return static_cast<uint8_t>(buf_[pos_ + i]); }
  void emit(const KeyInput& k) { out_.push_back(k); }
  void press(Key k) { emit(KeyInput::press(k)); }
  void csi(const std::string& params, char final_byte);
  void kitty_key(int code, int mods, int event, int text);

  std::string buf_;
  size_t pos_ = 0;          // the first byte not yet decoded
  size_t csi_scanned_ = 0;  // of the control sequence at pos_: bytes already scanned
  bool dropping_ = false;   // inside an over-long sequence, up to its final byte
  bool kitty_flags_seen_ = false;
  bool attributes_seen_ = false;
  std::deque<KeyInput> out_;
};

}  // namespace spk
