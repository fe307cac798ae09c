#include "platform/host/wake_count.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace spk {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the count is the futex word");

namespace {

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const struct timespec* until) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

void WakeCount::wake_all() {
  count_.fetch_add(1);
  futex(&count_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

void WakeCount::wait(uint32_t mark, std::optional<Clock::time_point> until) {
  // The steady clock is the monotonic clock, which FUTEX_WAIT_BITSET measures against.
  struct timespec at{};
  if (until) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
    if (ns < 0) ns = 0;
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  // A return for any reason (woken, the count moved, the moment came, a signal) is fine:
  // the caller looks again.
  futex(&count_, FUTEX_WAIT_BITSET_PRIVATE, mark, until ? &at : nullptr);
}

}  // namespace spk
