// A count of wake-ups that a thread can sleep on: it notes the count, looks at what it
// waits for, and sleeps only while the count is still the one it noted. Waking needs no
// lock, so a signal's request reaches a sleeping thread even while another thread holds
// the machine's lock (a condition variable would need that lock to be sure it is heard).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace spk {

class WakeCount {
 public:
  using Clock = std::chrono::steady_clock;

  // The count now: note it before looking at what is waited for.
  uint32_t mark() const { return count_.load(); }
  // Wakes every sleeper (from any thread, any lock held or none).
  void wake_all();
  // Sleeps until the count differs from `mark` or the moment `until` has come.
  void wait(uint32_t mark, std::optional<Clock::time_point> until = std::nullopt);

 private:
  std::atomic<uint32_t> count_{0};
};

}  // namespace spk
