// The keyboard of a real terminal. One input thread blocks on the terminal and wakes
// only when new bytes arrive; it decodes outside the machine's lock and takes the lock
// only to hand keys over. It also reads the answer to the start-up query when the
// session did not wait for it, and switches to the kitty protocol if that is offered.
//
// Everything is read as it arrives, so that the host key (Ctrl+F9) ends the program at
// any moment; it is posted to the machine as a request and never reaches the keyboard
// buffer. With the kitty protocol every key arrives as a sequence (lone modifiers,
// repeats and releases too), and each press and repeat is a key-down notice.
//
// The program's buffer holds what the reference keyboard's would: while nothing reads
// keys, beyond its 15 keys a key going down is noticed but dropped with the bell (and
// beyond kReadingKeys while keys are read). On a
// legacy terminal the keys still held at the end (typed and never read) go back into the
// terminal's input, for the shell, where the kernel allows it (TIOCSTI).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/real_machine.h"
#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_session.h"

namespace spk {

class TerminalKeyboard : public Keyboard {
 public:
  // The reference keyboard's buffer: 15 keys, the 16th is refused with the bell.
  static constexpr size_t kBufferKeys = 15;
  // While the line editor or the key prompt reads, a paste may come faster than they
  // take keys: the buffer then holds more than a line's worth (255 bytes), and what
  // comes beyond it is dropped with the bell, so a paste of any size costs bounded
  // memory and time.
  static constexpr size_t kReadingKeys = 1024;

  // Made before the terminal is taken over: the descriptors and the input thread, which
  // waits for begin().
  TerminalKeyboard(RealMachine& machine, TerminalSession& terminal);
  ~TerminalKeyboard() override;
  // Whether the descriptors and the thread could be made.
  bool ready() const { return ready_; }
  // Once the terminal is taken over: reads it from now on. typed_ahead: keys read during
  // the take-over.
  void begin(const std::vector<Key>& typed_ahead);

  void set_handlers(KeyboardHandlers handlers) override { handlers_ = std::move(handlers); }
  bool key_waiting() override;
  std::optional<Key> take_key() override;
  void discard_keys() override;
  void demand(KeyDemand demand) override;
  bool present() override { return terminal_.has_keyboard(); }
  bool enhanced() override { return true; }

  // Ends the input thread; on a legacy terminal the keys still held go back into the
  // terminal's input, for whatever reads it next.
  void stop();

 private:
  struct Arrival {
    KeyInput input;
    std::string bytes;  // what the terminal sent for it
  };
  void input_thread();
  // The input thread until begin(); false when stopped first.
  bool await_begin();
  // Reads what is pending and decodes it (outside the lock), a batch at a time: `more`
  // says that bytes are still pending after a full batch (a paste).
  bool read_pending(std::vector<Arrival>& arrivals, bool& more);
  // Hands a decoded input over, lock held; false when it was dropped for want of room.
  bool deliver(const Arrival& a);
  int pending_bytes() const;
  // While the answer is pending: how long epoll may wait; and the answer taken once the
  // decoder has seen it (the kitty protocol asked of the main thread where offered).
  int answer_wait_ms() const;
  void take_answer(bool timed_out);
  void wake();

  RealMachine& machine_;
  TerminalSession& terminal_;
  KeyboardHandlers handlers_;
  std::atomic<bool> kitty_{false};  // set first by begin(), before the input thread reads
  // The start-up query's answer not yet read: everything is read, and its answer is not a
  // key; past kAnswerWait a terminal that has not answered does not answer. Set by begin().
  bool answer_pending_ = false;
  std::chrono::steady_clock::time_point answer_deadline_;
  // Under the machine's lock: the keys read and not yet taken, with their bytes.
  std::deque<Key> keys_;
  std::deque<std::string> key_bytes_;
  std::atomic<bool> reading_{false};  // the line editor or the key prompt reads keys
  std::atomic<size_t> held_{0};       // keys_.size(), for the input thread outside the lock
  // The input thread's own.
  KeyDecoder decoder_;
  std::string partial_;  // bytes of the input the decoder has begun
  uint64_t read_total_ = 0;
  int wake_pipe_[2] = {-1, -1};
  int epoll_fd_ = -1;
  bool ready_ = false;
  std::atomic<bool> begun_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace spk
