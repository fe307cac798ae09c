// The process's standard streams, resolved once at start before anything else opens a
// file: a standard stream found closed is filled with /dev/null (so no pipe, terminal
// or device the program opens later can land on 0, 1 or 2), and it is decided which
// descriptor is the display, which the keyboard, and whether standard input and output
// are redirected. A closed standard input is redirected input that is at its end.
#pragma once

namespace spk {

class StandardStreams {
 public:
  StandardStreams();
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  static constexpr int kInput = 0, kOutput = 1, kError = 2;

  bool input_redirected() const { return input_redirected_; }
  bool output_redirected() const { return output_redirected_; }
  // The controlling terminal's ends, -1 without one.
  int display_fd() const { return display_fd_; }
  int keyboard_fd() const { return keyboard_fd_; }
  // Which standard streams were closed at start (each now reads or writes /dev/null).
  bool was_closed(int fd) const { return fd >= 0 && fd <= 2 && closed_[fd]; }

 private:
  bool closed_[3] = {false, false, false};
  bool input_redirected_ = true;
  bool output_redirected_ = true;
  int display_fd_ = -1;
  int keyboard_fd_ = -1;
  int tty_fd_ = -1;  // /dev/tty, when opened here
};

}  // namespace spk
