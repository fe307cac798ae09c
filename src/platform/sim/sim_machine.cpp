/*
 * Advances virtual time from one due item to the next. wait_until() loops over its predicate, its
 * deadline and step(), which runs one scheduled event or one clock interrupt at a time.
 */
#include "platform/sim/sim_machine.h"

#include <algorithm>
#include <string>

namespace spk {

void SimMachine::install_fast_clock(std::function<void()> handler) {
  fast_handler_ = std::move(handler);
  fast_installed_ = true;
  next_fast_ = now_ + kPeriodCycles;
}

void SimMachine::remove_fast_clock() {
  fast_installed_ = false;
  // The tick time stood still while the fast clock ran, so it is set anew from now.
  next_tick_ = now_ + kTickCycles;
}

void SimMachine::at(uint64_t cycle, std::function<void()> event) {
  // A past cycle is moved up to now, so time never runs backwards; events at equal cycles run in
  // the order they were added.
  events_.emplace(std::max(cycle, now_), std::move(event));
}

uint64_t SimMachine::next_due() const {
  uint64_t next = fast_installed_ ? next_fast_ : next_tick_;
  if (!events_.empty()) next = std::min(next, events_.begin()->first);
  return next;
}

void SimMachine::step(uint64_t limit) {
  uint64_t clock = fast_installed_ ? next_fast_ : next_tick_;
  uint64_t next = next_due();
  if (next > limit) {
    now_ = limit;
    return;
  }
  now_ = next;
  // On a tie the clock goes first: an event at 2048 waits until the interrupt due at 2048 has run.
  if (!events_.empty() && events_.begin()->first <= now_ && events_.begin()->first < clock) {
    // Taken out of the map before it runs, so the event may schedule others.
    auto node = events_.extract(events_.begin());
    node.mapped()();
    return;
  }
  if (fast_installed_) {
    // Advanced before the call, so a handler that reinstalls the clock keeps its new time.
    next_fast_ += kPeriodCycles;
    fast_handler_();
  } else {
    next_tick_ += kTickCycles;
    system_clock_tick();
  }
}

bool SimMachine::wait_until(const std::function<bool()>& pred, std::optional<uint64_t> deadline) {
  if (display_) display_->present();
  uint64_t start = now_;
  while (true) {
    if (pred()) return true;
    if (deadline && now_ >= *deadline) return false;
    uint64_t limit = deadline ? *deadline : UINT64_MAX;
    if (gate_) {
      uint64_t gate = gate_();
      // With the limit at 5000 and the next item at 8192, a gate at 6000 ends the wait at 5000,
      // while a gate at 4000 idles until 5000.
      if (next_due() > std::min(limit, gate)) {
        if (gate >= limit)
          now_ = limit;
        else
          idle_(std::min(limit, next_due()));
        continue;
      }
    } else if (!deadline && events_.empty() && !fast_installed_ && now_ - start > stuck_limit_) {
      throw SimStuck("a wait that nothing can end, at cycle " + std::to_string(now_));
    }
    step(limit);
  }
}

}  // namespace spk
