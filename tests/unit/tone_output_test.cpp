/*
 * Plays tones on a simulated machine and checks, to the timer cycle, how long a call waits, when a
 * tone starts and what stays queued. A test calls play_tone, lets drain() run the simulation on
 * and reads the result from sounded(), or looks into ctx.sound directly. Two lengths recur: a
 * period of 2048 cycles and a clock tick of 65536 cycles, which is 32 periods. A tone of duration
 * 1 lasts 33 periods, slightly more than a tick. The last tests check the time of day and
 * delay_seconds on the same simulated clock.
 */
#include "sound/tone_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include "script/clock.h"
#include "sim_fixture.h"

namespace spk {
namespace {

class ToneOutput : public test::SimTest {
 protected:
  void SetUp() override { start_services(); }
};

TEST_F(ToneOutput, HundredTonesPlayGaplesslyTwoAhead) {
  std::vector<uint64_t> returned;
  for (int i = 0; i < 100; ++i) {
    play_tone(ctx, static_cast<int16_t>(37 + 50 * i), 1);
    returned.push_back(rig.machine.now_cycles());
  }
  drain();
  auto tones = sounded();
  ASSERT_EQ(tones.size(), 100u);
  uint64_t total = 0;
  for (size_t i = 0; i < tones.size(); ++i) {
    // Integer division drops the remainder: 37 Hz gives 32248, and the last tone, 4987 Hz, gives
    // 239.
    EXPECT_EQ(tones[i].divisor, 1193180 / (37 + 50 * i));
    EXPECT_EQ(tones[i].cycles, 33u * 2048) << i;
    if (i > 0) {

      EXPECT_EQ(tones[i].start, tones[i - 1].start + tones[i - 1].cycles) << "gap before " << i;

    }
    total += tones[i].cycles;
  }
  EXPECT_EQ(total, 3300u * 2048);
  // Call k returns during the last period of tone k - 2.
  for (int k = 3; k <= 100; ++k) {
    // k counts calls from 1 and the vector from 0, so k - 3 is the index of tone k - 2. Call 3
    // returns once 32 of the first tone's 33 periods have passed, with tone 2 still queued behind
    // it.
    const auto& t = tones[static_cast<size_t>(k - 3)];
    EXPECT_GE(returned[static_cast<size_t>(k - 1)], t.start + t.cycles - 2048) << k;
    EXPECT_LT(returned[static_cast<size_t>(k - 1)], t.start + t.cycles) << k;
  }
}

TEST_F(ToneOutput, DurationZeroStopsEverythingAtOnce) {
  // Duration 0 is handled before the frequency is checked: 5 Hz would raise error 5 with a real
  // duration, yet it stops the sound just as 440 does.
  for (int16_t f : {440, 5}) {
    ctx.sound.wait_mode = WaitMode::Background;
    for (int i = 0; i < 10; ++i) play_tone(ctx, 1000, 1);
    EXPECT_TRUE(ctx.sound.playback_active);
    uint64_t before = rig.machine.now_cycles();
    play_tone(ctx, f, 0);
    EXPECT_EQ(rig.machine.now_cycles(), before);
    EXPECT_FALSE(ctx.sound.playback_active);
    EXPECT_TRUE(ctx.sound.queue.empty());
    EXPECT_EQ(ctx.sound.pending_counted, 0);
    EXPECT_FALSE(rig.machine.fast_clock_installed());
  }
}

TEST_F(ToneOutput, Errors) {
  EXPECT_EQ(error_of([&] { play_tone(ctx, 1000, -1); }), 5);
  // Negative zero compares equal to zero but is refused by its sign, while plain 0 is the call
  // that stops playback.
  EXPECT_EQ(error_of([&] { play_tone(ctx, 1000, -0.0f); }), 5);
  EXPECT_EQ(error_of([&] { play_tone(ctx, 1000, 65536); }), 5);
  EXPECT_EQ(error_of([&] { play_tone(ctx, 36, 1); }), 5);
  EXPECT_EQ(error_of([&] { play_tone(ctx, -5, 1); }), 5);
  EXPECT_TRUE(ctx.sound.queue.empty());
  // Durations that round to no units do nothing, the frequency unchecked.
  EXPECT_EQ(error_of([&] { play_tone(ctx, 20, 0.02f); }), -1);
  // A subnormal single is a duration above zero that still comes to nothing; -1 is the result when
  // no error is raised.
  EXPECT_EQ(error_of([&] { play_tone(ctx, 20, 1e-40f); }), -1);
  EXPECT_TRUE(ctx.sound.queue.empty());
  EXPECT_FALSE(ctx.sound.playback_active);
}

TEST_F(ToneOutput, BadFrequencyIsRaisedAfterTheForegroundWait) {
  play_tone(ctx, 1000, 1);
  play_tone(ctx, 1000, 1);
  EXPECT_EQ(error_of([&] { play_tone(ctx, 20, 1); }), 5);
  // The wait ran until the first tone's last period.
  auto tones = sounded();
  ASSERT_EQ(tones.size(), 1u);
  // The first tone has 33 periods, so its last one begins 32 periods after the start.
  EXPECT_EQ(rig.machine.now_cycles(), tones[0].start + 32 * 2048);
  EXPECT_EQ(ctx.sound.pending_counted, 1) << "entries queued before stay queued";
}

TEST_F(ToneOutput, Durations) {
  struct { Single ticks; uint16_t periods; } cases[] = {
      {0.5f, 16}, {1, 33}, {2, 66}, {4, 132}, {65535, 65535}, {1986, 65535}, {1985, 65505}, {2.5f, 82}};
  for (auto c : cases) {
    // Clears the entry left by the case before, so that the size check below sees one entry.
    play_tone(ctx, 0, 0);
    // The count is 33 periods a tick: 0.5 gives 16.5 and is stored as 16, 2.5 gives 82.5 and is
    // stored as 82. 1985 gives 65505, which fits in 16 bits; 1986 would give 65538 and is held at
    // 65535.
    play_tone(ctx, 1000, c.ticks);
    ASSERT_EQ(ctx.sound.queue.size(), 1u) << c.ticks;
    ToneQueue copy = ctx.sound.queue;
    EXPECT_EQ(copy.pop().periods, c.periods) << c.ticks;
  }
}

TEST_F(ToneOutput, DivisorsAndSilence) {
  EXPECT_EQ(divisor_for(37), 32248);
  EXPECT_EQ(divisor_for(32767), 36);
  // Frequency 0 cannot be divided by, so it has a fixed divisor of 18. That is about 66 kHz, far
  // above hearing, which lets silence be timed like a tone.
  EXPECT_EQ(divisor_for(0), 18);
  play_tone(ctx, 0, 1);   // 33 periods of silence, counted
  play_tone(ctx, 440, 1);
  drain();
  auto tones = sounded();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].divisor, 18);
  EXPECT_EQ(tones[0].cycles, 33u * 2048);
  EXPECT_EQ(tones[1].divisor, 1193180 / 440);
}

TEST_F(ToneOutput, QueueHoldsThirtyEightEntries) {
  uint8_t storage[256];
  ToneQueue q;
  q.bind(storage);
  for (int i = 0; i < 38; ++i) {
    ASSERT_FALSE(q.full());
    q.push(ToneEntry{1, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(1000 + i)});
  }
  EXPECT_TRUE(q.full());
  EXPECT_EQ(q.size(), 38u);
  // Words low byte first in the ring.
  EXPECT_EQ(storage[0], 1);
  EXPECT_EQ(storage[1], 1);
  EXPECT_EQ(storage[2], 0);
  EXPECT_EQ(storage[3], 1000 & 0xFF);
  EXPECT_EQ(storage[4], 1000 >> 8);
  for (int round = 0; round < 100; ++round) {  // wraps around the ring
    ToneEntry e = q.pop();
    // A popped entry goes back in at the end, so the order repeats after 38 rounds: round 38 sees
    // the entry with 1 period again.
    EXPECT_EQ(e.periods, (round % 38) + 1);
    q.push(e);
  }
}

TEST_F(ToneOutput, BackgroundModeReturnsAtOnceUntilTheQueueIsFull) {
  ctx.sound.wait_mode = WaitMode::Background;
  std::vector<uint64_t> returned;
  for (int i = 0; i < 45; ++i) {
    play_tone(ctx, 1000, 1);
    returned.push_back(rig.machine.now_cycles());
  }
  for (int i = 0; i < 38; ++i) EXPECT_EQ(returned[static_cast<size_t>(i)], 0u) << i;
  // The 39th waits until the first interrupt took an entry from the queue, the 40th
  // until the next entry starts, and so on.
  EXPECT_EQ(returned[38], 2048u);
  EXPECT_EQ(returned[39] - returned[38], 33u * 2048);
  // The queue is full again here because a call that waited fills the place that had just come
  // free.
  EXPECT_EQ(queue_tone(ctx, 1, 1000, 22), QueueResult::Full);
  EXPECT_EQ(queue_tone(ctx, 1, 20, 22), QueueResult::Full) << "full is told before a bad frequency";
  play_tone(ctx, 0, 0);
}

TEST_F(ToneOutput, TheTimeOfDayKeepsItsRateWhileSoundPlays) {
  uint64_t ticks0 = rig.machine.system_ticks();
  uint64_t t0 = rig.machine.now_cycles();
  for (int i = 0; i < 200; ++i) play_tone(ctx, 500, 1);
  drain();
  uint64_t ticks = rig.machine.system_ticks() - ticks0;
  uint64_t elapsed = rig.machine.now_cycles() - t0;
  // 6600 periods = 206.25 ticks of sound.
  EXPECT_EQ(elapsed / 65536, 206u);
  EXPECT_NEAR(static_cast<double>(ticks), static_cast<double>(elapsed) / 65536, 1.0);
  // The divider carries over from one playback to the next.
  uint8_t phase = ctx.sound.chain_phase;
  play_tone(ctx, 500, 1);
  drain();
  // The phase is a byte that drops by 8 a period, so it wraps after 32 periods, one clock tick.
  // Playback takes 34 periods: one before the first interrupt starts the tone, then the tone's 33.
  // The change is 272, which is 16 modulo 256.
  EXPECT_EQ(ctx.sound.chain_phase, static_cast<uint8_t>(phase - 8 * 34));
}

TEST_F(ToneOutput, DelayOfOneSecondNeverEndsEarly) {
  // Start times are in hundredths of a second. 3276800 is 32768 s and 6553600 is 65536 s, where a
  // Single's steps double in size; 8639990 is a tenth of a second before midnight.
  for (uint32_t start : {0u, 4320000u, 3276799u, 3276800u, 6553600u, 8639990u}) {
    SimRig r;
    r.machine.set_start_time_of_day(start);
    Single before = seconds_since_midnight(r.ctx);
    uint64_t c0 = r.machine.now_cycles();
    const Single one = 1;
    delay_seconds(r.ctx, one);
    uint64_t waited = r.machine.now_cycles() - c0;
    EXPECT_GE(waited, kTimerHz) << start;
    EXPECT_LE(waited, kTimerHz + 2 * 65536) << start;
    // A start in the last ten seconds of the day is left out, since the reading may fall back to
    // near 0 during the delay.
    if (start < 8639000) {

      EXPECT_GE(static_cast<Wide>(seconds_since_midnight(r.ctx)), static_cast<Wide>(before) + 1);

    }
  }
}

TEST_F(ToneOutput, ClockResolutionAndMidnight) {
  SimRig r;
  r.machine.set_start_time_of_day(8640000 - 150);  // 23:59:58.50
  Single t = seconds_since_midnight(r.ctx);
  EXPECT_NEAR(t, 86398.5f, 0.06f);
  const Single three = 3;
  uint64_t c0 = r.machine.now_cycles();
  delay_seconds(r.ctx, three);  // across midnight
  EXPECT_GE(r.machine.now_cycles() - c0, 3 * kTimerHz);
  EXPECT_LT(seconds_since_midnight(r.ctx), 10.0f);
  // After 09:06:08 a Single holds the reading to 1/256 s, after 18:12:16 to 1/128 s.
  SimRig a, b;
  a.machine.set_start_time_of_day(3276900);
  b.machine.set_start_time_of_day(6553700);
  Single ra = seconds_since_midnight(a.ctx), rb = seconds_since_midnight(b.ctx);
  // A Single has 24 significant bits, so from 32768 s its step is 1/256 s and from 65536 s it is
  // 1/128 s. Scaled by that step, a reading must be a whole number.
  EXPECT_EQ(std::fmod(ra * 256.0, 1.0), 0.0);
  EXPECT_EQ(std::fmod(rb * 128.0, 1.0), 0.0);
}

}  // namespace
}  // namespace spk
