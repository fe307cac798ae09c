// The simulated keyboard: a buffer of key presses, fed by a timed key script and by
// typed answers (each key typed when a service waits for one with none pending).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/key_events.h"
#include "platform/keyboard.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/trace.h"

namespace spk {

// One event of a key script.
struct KeyEvent {
  KeyEventKind kind = KeyEventKind::Press;
  Key key;
  std::string name;
};

// Parses a key name ("j", "Enter", "Ctrl+Left", "F1", "Shift", "Pause", ...).
bool parse_key_event(const std::string& name, KeyEvent& out);

class SimKeyboard : public Keyboard {
 public:
  SimKeyboard(SimMachine& machine, Trace& trace) : machine_(machine), trace_(trace) {}

  void set_handlers(KeyboardHandlers handlers) override { handlers_ = std::move(handlers); }
  bool key_waiting() override { return !buffer_.empty(); }
  std::optional<Key> take_key() override;
  void discard_keys() override { buffer_.clear(); }
  void demand(KeyDemand d) override;

  // Delivers the event at the given cycle.
  void schedule(uint64_t cycle, KeyEvent event);
  // Each answer is typed as its bytes and Enter, a key at a time, whenever the line
  // editor waits with no key pending; key waits and the key prompt get a key when they
  // begin. With no answer left, a waiting line editor ends the run (SimStuck).
  void add_answer(const std::string& text) { answers_.push_back(text); }
  void set_auto_keys(bool on) { auto_keys_ = on; }

  // The event happens now.
  void deliver(const KeyEvent& event);
  const std::deque<Key>& buffer() const { return buffer_; }
  unsigned key_waits_served() const { return key_waits_served_; }

 private:
  SimMachine& machine_;
  Trace& trace_;
  KeyboardHandlers handlers_;
  std::deque<Key> buffer_;
  std::deque<std::string> answers_;
  size_t answer_pos_ = 0;
  bool auto_keys_ = false;
  unsigned key_waits_served_ = 0;
};

}  // namespace spk
