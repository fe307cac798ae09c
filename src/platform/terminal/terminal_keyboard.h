// The keyboard of a real terminal. Legacy terminals: the terminal's own input queue is
// the keyboard buffer; keys are read and decoded only when one is taken, and a watcher
// notices keys going down by the growth of the pending byte count without reading
// them. With the kitty protocol an input thread decodes everything into the program's
// own buffer and raises key-down notices for every press and repeat.
#pragma once

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "platform/host/real_machine.h"
#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_session.h"

namespace spk {

class TerminalKeyboard : public Keyboard {
 public:
  // typed_ahead: keys read during start-up.
  TerminalKeyboard(RealMachine& machine, TerminalSession& terminal, const std::vector<Key>& typed_ahead);
  ~TerminalKeyboard() override;

  void set_handlers(KeyboardHandlers handlers) override { handlers_ = std::move(handlers); }
  bool key_waiting() override;
  std::optional<Key> take_key() override;
  void discard_keys() override;
  bool present() override { return terminal_.has_keyboard(); }
  bool enhanced() override { return true; }

  void stop();

 private:
  void watcher();       // legacy
  void input_thread();  // kitty
  void deliver(const KeyInput& k);  // lock held
  int pending_bytes() const;
  // Legacy: reads and decodes until one key is complete; false when no byte waits.
  bool read_one_key();

  RealMachine& machine_;
  TerminalSession& terminal_;
  KeyboardHandlers handlers_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;  // decoded keys (the whole buffer with the kitty protocol)
  bool kitty_;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> consumed_{0};  // bytes the program has read (legacy)
  std::thread thread_;
};

}  // namespace spk
