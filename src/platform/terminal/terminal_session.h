// The controlling terminal for the length of the run, and the one place that gives it
// back: taking it over (raw mode, the kitty keyboard protocol, the crash handlers),
// giving it back on every way out and at every stop, taking it over again after a
// continue, and the bytes a crash handler writes, kept current at every change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace spk {

class TerminalSession {
 public:
  // The display and keyboard ends as the standard streams were resolved (-1: none); they
  // stay the caller's. Nothing is changed yet.
  TerminalSession(int display_fd, int keyboard_fd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool has_display() const { return out_fd_ >= 0; }
  bool has_keyboard() const { return in_fd_ >= 0; }
  int out_fd() const { return out_fd_; }
  int in_fd() const { return in_fd_; }

  // Takes the terminal over: raw mode (no echo, no canonical input, no signals from keys,
  // no flow control, no CR/NL translation), the crash handlers, and the start-up query
  // for the kitty keyboard protocol. With `wait_for_answer` it waits a moment for the
  // answer (keys typed meanwhile go to `typed_ahead`) and pushes the protocol's flags
  // where it is offered; without, the answer is left to the keyboard's reader, and
  // offer_kitty() takes the protocol when it comes.
  void take_over(std::vector<Key>& typed_ahead, bool wait_for_answer = true);
  bool taken() const { return raw_; }
  bool kitty() const { return kitty_offered_; }
  // Whether the terminal answered the start-up query (its device attributes) while
  // take_over waited.
  bool answered() const { return answered_; }
  // The query was sent and its answer not waited for.
  bool answer_pending() const { return answer_pending_; }
  // The late answer offers the kitty keyboard protocol: its flags pushed.
  void offer_kitty();
  // For a terminal that cannot address cells, in place of raw mode: the terminal's own
  // line editing and echo, a line ending in a carriage return (a line feed becomes one).
  // Given back, after a stop taken again, like raw mode, but without writing a byte.
  void take_over_lines();

  // The display's part of the give-back: the bytes that finish its last frame and put the
  // cursor where it belongs, and what it does when the terminal is taken over again (it
  // knows nothing of what the terminal shows then).
  struct Screen {
    std::function<std::string()> leave;
    std::function<void()> retaken;
  };
  void attach_screen(Screen screen) { screen_ = std::move(screen); }

  // Gives the terminal back as it was found: the screen's last frame stays, colours reset,
  // the cursor shown in its default shape, the kitty flags popped, the modes restored.
  // Does nothing when it is not taken. Waits at most `write_ms` for the terminal to take
  // the bytes.
  void give_back(int write_ms = 500);
  // A stop: gives the terminal back, stops the process, and takes the terminal over again
  // once continued in the foreground. When `continued_meanwhile` says that a continue
  // came after the stop was asked for, the process does not stop; it is asked before the
  // stop and again once it is sent (see stop_self), so only async-signal-safe calls.
  void stop(const std::function<bool()>& continued_meanwhile = {});
  // A continue that no stop of ours went before (a stop from outside): the modes again,
  // the kitty flags pushed only if they were popped, everything drawn again.
  void continued();

  // What the crash handlers give back (the restore bytes and the modes found, without the
  // screen's last frame), from any thread: the last resort when the main thread does not
  // come to serve a terminate request.
  static void give_back_now();

  // Rows and columns (25 x 80 when unknown).
  void size(int& rows, int& columns) const;

  // Writes the bytes. Gives up, returning false, when the wake-up descriptor becomes
  // readable (a request waits to be served) or the terminal is gone; the next write then
  // first cancels whatever escape sequence was cut short.
  bool write(const std::string& bytes);
  void set_wake_fd(int fd) { wake_fd_ = fd; }

 private:
  bool write_until(const std::string& bytes, int wake_fd, int timeout_ms);
  void enter_mode();  // raw mode, or line mode once take_over_lines() ran
  bool negotiate_kitty(std::vector<Key>& typed_ahead);
  void push_kitty();
  bool foreground() const;
  void update_crash_bytes();

  int out_fd_ = -1;
  int in_fd_ = -1;
  int write_fd_ = -1;  // our own non-blocking open of the display's terminal
  bool own_write_ = false;
  bool raw_ = false;  // taken over, in raw or line mode
  bool lines_ = false;
  bool answered_ = false;
  bool answer_pending_ = false;
  bool kitty_offered_ = false;
  bool kitty_pushed_ = false;
  bool cut_short_ = false;
  int wake_fd_ = -1;
  Screen screen_;
};

}  // namespace spk
