// The simulated machine: virtual time in timer cycles. A wait does not block: it runs
// the next due event (a sound-clock interrupt, a system tick, a scheduled event) and
// checks its predicate again, until it holds or the deadline passes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>

#include "platform/display.h"
#include "platform/machine.h"

namespace spk {

// A wait that nothing can ever end.
struct SimStuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SimMachine : public Machine {
 public:
  SimMachine() = default;

  void lock() override {}
  void unlock() override {}
  bool wait_until(const std::function<bool()>& pred,
                  std::optional<uint64_t> deadline = std::nullopt) override;
  void notify() override {}
  uint64_t now_cycles() override { return now_; }

  // The fast clock: the first interrupt 2048 cycles from now.
  void install_fast_clock(std::function<void()> handler);
  // The system clock's own tick resumes, the first 65536 cycles from now.
  void remove_fast_clock();
  bool fast_clock_installed() const { return fast_installed_; }

  // Runs the event at the given cycle (not before now).
  void at(uint64_t cycle, std::function<void()> event);
  bool events_pending() const { return !events_.empty(); }

  void set_display(Display* display) { display_ = display; }

  // Real time gating virtual time (the page's audio output): an event runs only once
  // gate() has reached its time, and a deadline passes only then. While nothing may run,
  // a wait calls idle(until) with the cycle at which it would next have work; idle
  // blocks until the gate may have moved or an event was scheduled.
  void set_gate(std::function<uint64_t()> gate, std::function<void(uint64_t until)> idle) {
    gate_ = std::move(gate);
    idle_ = std::move(idle);
  }
  // The time of the next clock interrupt, system tick or scheduled event.
  uint64_t next_due() const;
  // How long a wait may run with nothing scheduled before it counts as stuck.
  void set_stuck_limit(uint64_t cycles) { stuck_limit_ = cycles; }

 private:
  void step(uint64_t limit);

  uint64_t now_ = 0;
  bool fast_installed_ = false;
  std::function<void()> fast_handler_;
  uint64_t next_fast_ = 0;
  uint64_t next_tick_ = kTickCycles;
  std::multimap<uint64_t, std::function<void()>> events_;
  Display* display_ = nullptr;
  uint64_t stuck_limit_ = 2 * 3600 * kTimerHz;
  std::function<uint64_t()> gate_;
  std::function<void(uint64_t)> idle_;
};

}  // namespace spk
