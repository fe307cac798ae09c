// The keyboard of a real terminal. One input thread blocks on the terminal and wakes
// only when new bytes arrive; it decodes outside the machine's lock and takes the lock
// only to hand keys over.
//
// With the kitty protocol every key arrives as a sequence (lone modifiers, repeats and
// releases too), so everything is read into the program's own buffer and each press and
// repeat is a key-down notice.
//
// On a legacy terminal the terminal's own input queue is the keyboard buffer while
// nothing reads keys: a key going down is noticed as growth of the pending byte count and
// left unread, so keys the program never read are still there for the shell after the
// end. While the line editor or the key prompt reads, everything is read and decoded as it
// arrives. Beyond the reference keyboard's 15 keys, what arrives while nothing reads is
// read and dropped with the bell, so the queue never fills and a key going down is always
// noticed; the 15 then held go back into the terminal's input at the end.
#pragma once

#include <atomic>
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
  // Reads what is pending and decodes it (outside the lock).
  bool read_pending(std::vector<Arrival>& arrivals);
  // Hands a decoded input over, lock held; false when it was dropped for want of room.
  bool deliver(const Arrival& a);
  int pending_bytes() const;
  void wake();

  RealMachine& machine_;
  TerminalSession& terminal_;
  KeyboardHandlers handlers_;
  bool kitty_ = false;  // set by begin(), before the input thread reads the terminal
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
