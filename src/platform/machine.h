// The machine underneath the services: one lock standing for "interrupts held off",
// blocking waits, and time counted in timer cycles and system ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "synth/timer_rate.h"

namespace spk {

inline constexpr uint64_t kPeriodCycles = 2048;    // one sound-clock period
inline constexpr uint64_t kTickCycles = 65536;     // one system tick
inline constexpr uint64_t kTicksPerDay = 0x1800B0; // the system clock's day

class Machine {
 public:
  virtual ~Machine() = default;

  // Holding the lock is "interrupts held off". Handlers run with it held.
  virtual void lock() = 0;
  virtual void unlock() = 0;

  // Presents the display, then blocks until pred() holds (evaluated with the lock held)
  // or the deadline (in timer cycles since start) has passed. Returns pred()'s last value.
  virtual bool wait_until(const std::function<bool()>& pred,
                          std::optional<uint64_t> deadline = std::nullopt) = 0;

  // Wakes the waiter; called by handlers with the lock held.
  virtual void notify() = 0;

  // Timer cycles since start.
  virtual uint64_t now_cycles() = 0;

  // The system clock handler: advances the time of day by one tick and runs the tick
  // hook. Called with the lock held, either by the machine's own clock or chained from
  // the sound clock.
  void system_clock_tick() {
    ++ticks_;
    if (tick_hook_) tick_hook_();
    notify();
  }

  // System ticks since start (read with the lock held, or where no handler runs).
  uint64_t system_ticks() const { return ticks_; }

  // The hook that the system clock runs on every tick (the key wait's counter).
  void set_tick_hook(std::function<void()> hook) { tick_hook_ = std::move(hook); }

  // The time of day as the system reports it, in hundredths of a second since midnight.
  uint32_t time_of_day_hundredths() const {
    uint64_t t = (start_tick_of_day_ + ticks_) % kTicksPerDay;
    uint64_t h = t * 6553600 / kTimerHz;
    return static_cast<uint32_t>(h > 8639999 ? 8639999 : h);
  }

  // Sets the time of day at start, in hundredths of a second since midnight.
  void set_start_time_of_day(uint32_t hundredths) {
    start_tick_of_day_ = (static_cast<uint64_t>(hundredths) * kTimerHz + 6553599) / 6553600;
    start_tick_of_day_ %= kTicksPerDay;
  }

 private:
  uint64_t ticks_ = 0;
  uint64_t start_tick_of_day_ = 0;
  std::function<void()> tick_hook_;
};

// Thrown out of a machine's wait when the user ends the program with the host key (a key
// of the machine underneath, never of the show's keyboard): the frame ends the program as
// at its normal end, through the one end sequence.
struct HostKeyEnd {};

// Scoped "interrupts held off".
class InterruptsOff {
 public:
  explicit InterruptsOff(Machine& m) : m_(m) { m_.lock(); }
  ~InterruptsOff() { m_.unlock(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Machine& m_;
};

}  // namespace spk
