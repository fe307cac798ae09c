/*
 * Runs wait_for_key on the simulated machine and compares the cycle or tick at which it returns
 * with the exact one expected. Key presses are scheduled for a later cycle before the call,
 * because the call comes back only when a key goes down or the time is up.
 */
#include "input/key_wait.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace spk {
namespace {

// The values are 18.2 ticks a second, rounded to the nearest: 3 seconds are 54.6, so 55, and 4 are
// 72.8, so 73.
TEST(KeyWaitTicks, Table) {
  struct { int32_t s; uint32_t t; } cases[] = {
      {1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {10, 182}, {60, 1092}, {131071, 2385492}};
  for (auto c : cases) EXPECT_EQ(key_wait_ticks(c.s), c.t) << c.s;
}

class KeyWait : public test::SimTest {
 protected:
  void SetUp() override { start_services(); }
  // Ticks the wait took.
  uint64_t wait(int32_t seconds) {
    uint64_t t0 = rig.machine.system_ticks();
    wait_for_key(ctx, seconds);
    return rig.machine.system_ticks() - t0;
  }
};

TEST_F(KeyWait, TimedWaitsEndOnTheirTick) {
  EXPECT_EQ(wait(1), 18u);
  EXPECT_EQ(wait(3), 55u);
  EXPECT_EQ(wait(5), 91u);
}

// Outside 1 to 131071 seconds only the Shift press can end the wait.
TEST_F(KeyWait, OutOfRangeSecondsHaveNoLimit) {
  for (int32_t s : {0, -1, 131072}) {
    uint64_t at = rig.machine.now_cycles() + 1000 * 65536ull;
    press("Shift", at);
    wait_for_key(ctx, s);
    EXPECT_EQ(rig.machine.now_cycles(), at) << s;
  }
}

TEST_F(KeyWait, TheLongestTimedWait) {
  rig.machine.set_stuck_limit(UINT64_MAX);
  EXPECT_EQ(wait(131071), 2385492u);
}

TEST_F(KeyWait, AnyKeyGoingDownEndsItAndStaysInTheBuffer) {
  for (std::string key : {"x", "Enter", "Shift", "CapsLock", "F1", "Ctrl+Break", "Pause"}) {
    SetUp();
    uint64_t at = rig.machine.now_cycles() + 500000;
    press(key, at);
    wait_for_key(ctx, 0);
    EXPECT_EQ(rig.machine.now_cycles(), at) << key;
  }
  SetUp();
  // Emptied first, so that the size of 1 below counts the x alone.
  rig.keyboard.discard_keys();
  press("x", rig.machine.now_cycles() + 1000);
  wait_for_key(ctx, 0);
  ASSERT_EQ(rig.keyboard.buffer().size(), 1u);
  EXPECT_EQ(rig.keyboard.buffer().front(), Key::character('x'));
}

TEST_F(KeyWait, KeysTypedBeforeTheCallAndReleasesDoNotEndIt) {
  type("ab");
  // Both keys must be in the buffer before t0 is taken, or they would go down during the wait and
  // end it.
  rig.machine.wait_until([&] { return rig.keyboard.buffer().size() == 2; });
  uint64_t t0 = rig.machine.now_cycles();
  press("Release", t0 + 1000);
  press("Space", t0 + 900000);
  wait_for_key(ctx, 0);
  EXPECT_EQ(rig.machine.now_cycles(), t0 + 900000);
  EXPECT_EQ(rig.keyboard.buffer().size(), 3u);
}

TEST_F(KeyWait, AKeyDuringATimedWaitEndsItAndCountingStops) {
  uint64_t at = rig.machine.now_cycles() + 5 * 65536;
  press("q", at);
  wait_for_key(ctx, 10);
  EXPECT_EQ(rig.machine.now_cycles(), at);
  EXPECT_FALSE(ctx.key_wait.timed);
  uint32_t left = ctx.key_wait.ticks_left;
  // The condition is never true, so the machine runs on to the deadline, and a count still going
  // would change ticks_left.
  rig.machine.wait_until([] { return false; }, rig.machine.now_cycles() + 20 * 65536);
  EXPECT_EQ(ctx.key_wait.ticks_left, left);
}

TEST_F(KeyWait, EachWaitNeedsAKeyOfItsOwn) {
  uint64_t t0 = rig.machine.now_cycles();
  press("a", t0 + 100000);
  press("b", t0 + 200000);
  wait_for_key(ctx, 0);
  EXPECT_EQ(rig.machine.now_cycles(), t0 + 100000);
  wait_for_key(ctx, 0);
  EXPECT_EQ(rig.machine.now_cycles(), t0 + 200000);
  EXPECT_EQ(rig.keyboard.buffer().size(), 2u);
}

}  // namespace
}  // namespace spk
