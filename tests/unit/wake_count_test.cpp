// A wake-up reaches a thread that sleeps on the count, whatever moment it comes at: two
// threads hand a turn back and forth many times, each waking the other and sleeping until
// its own turn; one lost wake-up and the hand-over stops (the deadline catches it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/wake_count.h"

namespace spk {
namespace {

TEST(WakeCount, EveryWakeUpReachesTheThreadThatSleepsOnIt) {
  constexpr int kTurns = 20000;
  WakeCount wake;
  std::atomic<int> turn{0};  // even: the first thread's, odd: the second's
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto play = [&](int mine) {
    for (int t = mine; t < kTurns; t += 2) {
      // A lost wake-up leaves this thread asleep until the deadline.
      while (true) {
        uint32_t seen = wake.mark();
        if (turn.load() == t || std::chrono::steady_clock::now() > deadline) break;
        wake.wait(seen, deadline);
      }
      if (turn.load() != t) return;
      turn.store(t + 1);
      wake.wake_all();
    }
  };
  std::thread second(play, 1);
  play(0);
  second.join();
  EXPECT_EQ(turn.load(), kTurns) << "the hand-over stopped: a wake-up was lost";
}

}  // namespace
}  // namespace spk
