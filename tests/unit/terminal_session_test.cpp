// The terminal session over a pseudo-terminal: every way of giving the terminal back (the
// give-back, a stop, a crash) leaves the cursor shown, the colours reset, the kitty flags
// popped as often as they were pushed, and the modes as they were found.
#include "platform/terminal/terminal_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "pty_fixture.h"

namespace spk {
namespace {

// What a terminal with the kitty protocol answers the start-up query with: its flags,
// then its device attributes.
constexpr char kKittyAnswer[] = "\x1b[?0u\x1b[?62;22c";
constexpr char kPush[] = "\x1b[>27u";
constexpr char kPop[] = "\x1b[<u";
constexpr char kCursorShown[] = "\x1b[?25h";
constexpr char kColoursReset[] = "\x1b[0m";

size_t count(const std::string& in, const std::string& what) {
  size_t n = 0;
  for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

// The facts every give-back states, about the bytes after the flags were pushed.
void expect_given_back(const std::string& bytes, const std::string& way) {
  EXPECT_EQ(count(bytes, kCursorShown), 1u) << way << ": the cursor shown in " << testing::PrintToString(bytes);
  EXPECT_EQ(count(bytes, kColoursReset), 1u) << way << ": the colours reset in " << testing::PrintToString(bytes);
  EXPECT_EQ(count(bytes, kPop), 1u) << way << ": kitty flags popped in " << testing::PrintToString(bytes);
  EXPECT_EQ(count(bytes, kPush), 0u) << way << ": pushed again in " << testing::PrintToString(bytes);
}

// A session on the pty, taken over from a terminal that offers the kitty protocol.
class TakenSession {
 public:
  explicit TakenSession(const test::Pty& pty) : session(pty.slave(), pty.slave()) {
    pty.type(kKittyAnswer);  // answered before it is asked: no wait on the answer
    if (pty.readable()) session.take_over(typed);
  }
  TerminalSession session;
  std::vector<Key> typed;
};

TEST(TerminalSession, TheGiveBackShowsTheCursorPopsTheFlagsAndRestoresTheModes) {
  test::Pty pty;
  ASSERT_TRUE(pty.open());
  std::string out;
  {
    TakenSession t(pty);
    ASSERT_TRUE(t.session.kitty());
    ASSERT_TRUE(pty.read_until(out, kPush)) << testing::PrintToString(out);
    EXPECT_FALSE(pty.mode_is_found()) << "raw mode while taken";
    size_t pushed = out.find(kPush) + sizeof kPush - 1;
    t.session.give_back();
    ASSERT_TRUE(pty.read_until(out, kPop, pushed)) << testing::PrintToString(out);
    expect_given_back(out.substr(pushed), "give-back");
    EXPECT_TRUE(pty.mode_is_found()) << "modes after the give-back";
  }
}

// Runs `body` in a child with no core file; returns its pid.
template <class Body>
pid_t child(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    body();
    _exit(0);
  }
  return pid;
}

TEST(TerminalSession, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  test::Pty pty;
  ASSERT_TRUE(pty.open());
  pid_t pid = child([&] {
    TakenSession t(pty);
    t.session.stop();
    t.session.give_back();
  });
  std::string out;
  ASSERT_TRUE(pty.read_until(out, kPush)) << testing::PrintToString(out);
  size_t pushed = out.find(kPush) + sizeof kPush - 1;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_TRUE(pty.read_until(out, kPop, pushed)) << testing::PrintToString(out);
  expect_given_back(out.substr(pushed), "stop");
  EXPECT_TRUE(pty.mode_is_found()) << "modes while stopped";
  size_t stopped = out.size();
  kill(pid, SIGCONT);
  ASSERT_TRUE(pty.read_until(out, kPush, stopped)) << "the flags pushed again: " << testing::PrintToString(out);
  ASSERT_TRUE(pty.read_until(out, kPop, out.find(kPush, stopped))) << testing::PrintToString(out);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
}

TEST(TerminalSession, ACrashGivesTheTerminalBack) {
  test::Pty pty;
  ASSERT_TRUE(pty.open());
  pid_t pid = child([&] {
    TakenSession t(pty);
    raise(SIGSEGV);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
  std::string out;
  ASSERT_TRUE(pty.read_until(out, kPush)) << testing::PrintToString(out);
  size_t pushed = out.find(kPush) + sizeof kPush - 1;
  pty.read_until(out, "\r\n", pushed);  // the crash bytes end the line
  expect_given_back(out.substr(pushed), "crash");
  EXPECT_TRUE(pty.mode_is_found()) << "modes after the crash";
}

}  // namespace
}  // namespace spk
