// The signals' requests: what take() hands over, and when the wake-up descriptor that
// makes a blocked terminal write give way is readable.
#include "platform/host/requests.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace spk {
namespace {

bool readable(int fd) {
  struct pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(Requests, TakeHandsOverEachKindOnceAndAContinueCancelsAStopNotYetServed) {
  struct Case {
    const char* what;
    std::vector<Request> posted;
    unsigned taken;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"a resize twice", {kResize, kResize}, 8},
      {"stop, then continue", {kStop, kContinue}, 4},
      {"continue, then stop", {kContinue, kStop}, 4 | 2},
      {"terminate and resize", {kTerminate, kResize}, 1 | 8},
  };
  for (const Case& c : cases) {
    Requests r;
    for (Request p : c.posted) r.post(p, 15);
    EXPECT_EQ(r.take(), c.taken) << c.what;
    EXPECT_FALSE(r.pending()) << c.what;
    EXPECT_EQ(r.take(), 0u) << c.what;
  }
}

TEST(Requests, TheFirstTerminatingSignalIsKept) {
  Requests r;
  EXPECT_EQ(r.terminating_signal(), 0);
  r.post(kTerminate, 15);
  r.post(kTerminate, 1);
  EXPECT_EQ(r.terminating_signal(), 15);
}

TEST(Requests, TheWakeDescriptorIsReadableWhileASignalsRequestWaits) {
  Requests r;
  EXPECT_FALSE(readable(r.wake_fd()));
  r.post(kStop);
  EXPECT_TRUE(readable(r.wake_fd()));
  r.take();
  EXPECT_FALSE(readable(r.wake_fd())) << "a served request must not cut later writes short";
  // The keyboard's bell waits for the next wait; it cuts no frame short.
  r.post(kBell);
  EXPECT_TRUE(r.pending());
  EXPECT_FALSE(readable(r.wake_fd()));
  EXPECT_EQ(r.take(), static_cast<unsigned>(kBell));
}

}  // namespace
}  // namespace spk
