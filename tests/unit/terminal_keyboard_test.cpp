// The keyboard of a legacy terminal over a pseudo-terminal: keys the program does not read
// wait in the terminal's input, 15 of them as in the reference keyboard's buffer; the
// 16th and what follows are read, dropped and answered with the bell.
#include "platform/terminal/terminal_keyboard.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "pty_fixture.h"

namespace spk {
namespace {

// A terminal without the kitty protocol answers the start-up query with its device
// attributes only.
constexpr char kLegacyAnswer[] = "\x1b[?62;22c";

// Whether the machine has a request waiting, after a generous wait for one.
bool request_posted(RealMachine& machine) {
  constexpr uint64_t kPatience = 10 * kTimerHz;
  return machine.wait_until([&] { return machine.requests().pending(); }, machine.now_cycles() + kPatience);
}

TEST(TerminalKeyboard, TheSixteenthUnreadKeyRingsTheBellAndIsDropped) {
  struct Case { std::string typed; std::string held; } cases[] = {
      {"abcdefghijklmnop", "abcdefghijklmno"},
      {"abcdefghijklmnopqrst", "abcdefghijklmno"},
  };
  for (const Case& c : cases) {
    test::Pty pty;
    ASSERT_TRUE(pty.open());
    TerminalSession session(pty.slave(), pty.slave());
    std::vector<Key> typed_ahead;
    pty.type(kLegacyAnswer);
    ASSERT_TRUE(pty.readable());
    session.take_over(typed_ahead);
    ASSERT_FALSE(session.kitty());
    RealMachine machine;
    TerminalKeyboard keyboard(machine, session);
    keyboard.begin(typed_ahead);
    pty.type(c.typed);  // while nothing reads keys
    bool bell = request_posted(machine);
    std::string held;
    {
      std::lock_guard<RealMachine> g(machine);
      while (auto k = keyboard.take_key()) held += static_cast<char>(k->ch);
    }
    unsigned requests = machine.requests().take();
    EXPECT_TRUE(bell && (requests & kBell)) << c.typed.size() << " keys typed: requests " << requests;
    EXPECT_EQ(held, c.held) << c.typed.size() << " keys typed";
    int left = -1;
    ioctl(pty.slave(), FIONREAD, &left);
    EXPECT_EQ(left, 0) << "bytes left in the terminal's input";
    keyboard.stop();
  }
}

}  // namespace
}  // namespace spk
