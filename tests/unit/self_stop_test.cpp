// The process's own stop, as the program serves SIGTSTP: the stop signal left in the
// process's queue, the stop made unless a continue has discarded it. A continue that comes
// between the last look and the stop must not leave the process stopped.
#include "platform/host/self_stop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/signals.h"

namespace spk {
namespace {

enum class Continue { kNone, kBefore, kAfterTheLook };

// The child: a stop signal queued as the user sends it, a continue as `when` says, then
// the stop; exits 0 once it goes on.
[[noreturn]] void stop_as_asked(Continue when) {
  SignalThread::block_signals();
  pid_t self = getpid();
  kill(self, SIGTSTP);
  if (when == Continue::kBefore) kill(self, SIGCONT);
  bool looked = false;
  stop_self([&] {
    bool discarded = !SignalThread::stop_waits(self);
    // The continue right after the first look, before the stop is sent.
    if (!looked && when == Continue::kAfterTheLook) kill(self, SIGCONT);
    looked = true;
    return discarded;
  });
  _exit(0);
}

// Whether the child ends by itself within a generous deadline.
bool ends_by_itself(pid_t child) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) return false;
  struct pollfd p{pidfd, POLLIN, 0};
  bool ended = poll(&p, 1, 30000) == 1;
  close(pidfd);
  return ended;
}

TEST(SelfStop, AContinueAfterTheStopSignalEndsTheStopWhenEverItComes) {
  struct Case {
    const char* what;
    Continue when;
    bool stays_stopped;
  };
  const Case cases[] = {
      {"no continue: stopped until one comes", Continue::kNone, true},
      {"a continue before the stop is served: no stop", Continue::kBefore, false},
      {"a continue between the last look and the stop: goes on", Continue::kAfterTheLook, false},
  };
  for (const Case& c : cases) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) stop_as_asked(c.when);
    int status = 0;
    if (c.stays_stopped) {
      ASSERT_EQ(waitpid(child, &status, WUNTRACED), child) << c.what;
      EXPECT_TRUE(WIFSTOPPED(status)) << c.what << ": status " << status;
      kill(child, SIGCONT);
    }
    bool ended = ends_by_itself(child);
    if (!ended) kill(child, SIGKILL);
    EXPECT_TRUE(ended) << c.what << ": left stopped";
    ASSERT_EQ(waitpid(child, &status, 0), child) << c.what;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
  }
}

}  // namespace
}  // namespace spk
