// The signals are served whatever the main thread does: a process whose main thread holds
// the machine's lock for ever (as a loop that never leaves the lock would) still ends by
// SIGTERM, with its terminal given back as it was found. A stop signal stays queued for
// the stop to look at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "platform/host/real_machine.h"
#include "platform/host/signals.h"
#include "platform/terminal/terminal_session.h"

namespace spk {
namespace {

// The child: takes the pseudo-terminal over, starts the signal thread, tells the parent
// through `ready` and then holds the machine's lock for ever.
[[noreturn]] void hold_the_lock_for_ever(int terminal, int ready) {
  SignalThread::block_signals();
  TerminalSession session(terminal, terminal);
  std::vector<Key> typed_ahead;
  session.take_over(typed_ahead);
  RealMachine machine;
  SignalThread signals([&machine](Request r, int sig) { machine.post(r, sig); }, TerminalSession::give_back_now);
  machine.lock();
  char one = 1;
  if (write(ready, &one, 1) != 1) _exit(3);
  for (;;) pause();  // every signal is blocked here: it never returns
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(SignalThread, ATerminateEndsTheProcessWhileItsMainThreadHoldsTheLock) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(master);
    hold_the_lock_for_ever(slave, ready[1]);
  }
  close(ready[1]);
  // The parent drains what the child writes to its terminal, so no write of it blocks.
  auto drain = std::async(std::launch::async, [master] {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
  });
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1) << "the child did not get as far as holding the lock";
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  ASSERT_FALSE(same_modes(raw, found)) << "the terminal was not taken over";

  ASSERT_EQ(kill(child, SIGTERM), 0);
  // A generous deadline for the end: the child is killed outright past it.
  auto waited = std::async(std::launch::async, [child] {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  });
  if (waited.wait_for(std::chrono::seconds(30)) != std::future_status::ready) kill(child, SIGKILL);
  int status = waited.get();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(same_modes(after, found)) << "the terminal's modes were not given back";
  close(slave);
  close(master);
  drain.wait();
  close(ready[0]);
}

// A stop signal is posted once and left in the queue, where a continue discards it; the
// next one is posted after that continue, or after the stop is served.
TEST(SignalThread, AStopSignalIsPostedOnceAndLeftQueuedUntilAContinueOrTheStopServed) {
  SignalThread::block_signals();
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Request> posted;
  SignalThread signals(
      [&](Request r, int) {
        std::lock_guard<std::mutex> hold(lock);
        posted.push_back(r);
        changed.notify_all();
      },
      nullptr);
  ASSERT_TRUE(signals.running());
  // Waits until `count` requests are posted (a generous deadline past which it fails).
  auto posted_count = [&](size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(30), [&] { return posted.size() >= count; });
    return posted.size();
  };
  pid_t self = getpid();
  ASSERT_EQ(kill(self, SIGTSTP), 0);
  ASSERT_EQ(posted_count(1), 1u);
  EXPECT_TRUE(SignalThread::stop_waits(self)) << "the stop signal was read from the queue";
  ASSERT_EQ(kill(self, SIGTTIN), 0);  // posted only after the first is done with
  ASSERT_EQ(kill(self, SIGCONT), 0);
  ASSERT_EQ(posted_count(2), 2u);
  EXPECT_FALSE(SignalThread::stop_waits(self)) << "the continue left a stop signal queued";
  ASSERT_EQ(kill(self, SIGTSTP), 0);
  ASSERT_EQ(posted_count(3), 3u);
  signals.stop_served();  // served with the signal still queued: it is posted again
  ASSERT_EQ(posted_count(4), 4u);
  ASSERT_EQ(kill(self, SIGCONT), 0);
  ASSERT_EQ(posted_count(5), 5u);
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(posted, (std::vector<Request>{kStop, kContinue, kStop, kStop, kContinue}));
}

}  // namespace
}  // namespace spk
