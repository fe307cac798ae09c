// The controlling terminal: its file descriptors, raw mode, the kitty keyboard
// protocol, the size, and giving everything back on every way out (a crash too).
#pragma once

#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace spk {

class Terminal {
 public:
  // Opens the display and keyboard ends: standard output / input when they are the
  // terminal, else /dev/tty. Nothing is changed yet.
  Terminal();
  ~Terminal();

  bool has_display() const { return out_fd_ >= 0; }
  bool has_keyboard() const { return in_fd_ >= 0; }
  int out_fd() const { return out_fd_; }
  int in_fd() const { return in_fd_; }

  // Raw mode: no echo, no canonical input, no signals from keys, no flow control, no
  // CR/NL translation. Also installs the crash handlers that restore it.
  void enter_raw_mode();
  // Puts the terminal back into the mode found (raw mode, kitty flags, cursor).
  void leave_raw_mode();
  bool raw() const { return raw_; }

  // Asks whether the kitty keyboard protocol is offered and pushes its flags if so.
  // Keys typed meanwhile (what is not a reply) are added to `typed_ahead`.
  bool negotiate_kitty(std::vector<Key>& typed_ahead);
  bool kitty() const { return kitty_; }

  // Rows and columns (25 x 80 when unknown).
  void size(int& rows, int& columns) const;

  // Writes all bytes (retrying on EINTR and short writes).
  void write_all(const std::string& bytes) const;

  // What to write to give the terminal back after a crash (set by the display).
  void set_give_back_bytes(const std::string& bytes);

 private:
  int out_fd_ = -1;
  int in_fd_ = -1;
  bool own_out_ = false;
  bool own_in_ = false;
  bool raw_ = false;
  bool kitty_ = false;
};

// The bytes that leave the kitty protocol (empty when it was never pushed), for the
// signal and crash paths.
std::string kitty_pop_sequence();

}  // namespace spk
