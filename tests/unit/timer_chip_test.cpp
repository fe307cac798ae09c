// The timer chip in square-wave mode: when its output flips, counted in timer cycles.
#include "platform/audio/timer_chip.h"

#include <gtest/gtest.h>

#include <vector>

namespace spk {
namespace {

// The next n edges as (time, output after the edge), with the writes given at their
// times (before an edge at the same time).
struct Write {
  uint64_t at;
  uint16_t divisor;
};
std::vector<std::pair<uint64_t, bool>> edges(TimerChip& chip, std::vector<Write> writes, size_t n) {
  std::vector<std::pair<uint64_t, bool>> out;
  size_t w = 0;
  while (out.size() < n) {
    if (w < writes.size() && writes[w].at <= chip.next_edge()) {
      chip.write_divisor(writes[w].at, writes[w].divisor);
      ++w;
      continue;
    }
    uint64_t at = chip.next_edge();
    chip.take_edge();
    out.push_back({at, chip.output_high()});
  }
  return out;
}

TEST(TimerChip, EdgesOfSteadyAndSwitchedDivisors) {
  struct Case {
    const char* what;
    std::vector<Write> writes;
    std::vector<std::pair<uint64_t, bool>> want;
  };
  const std::vector<Case> cases = {
      {"even: 2 high, 2 low", {{0, 4}}, {{2, false}, {4, true}, {6, false}, {8, true}}},
      {"odd: 3 high, 2 low", {{0, 5}}, {{3, false}, {5, true}, {8, false}, {10, true}}},
      {"counting starts at the write", {{100, 6}}, {{103, false}, {106, true}, {109, false}}},
      {"a new divisor waits for the end of the half-cycle",
       {{0, 10}, {3, 4}},
       {{5, false}, {7, true}, {9, false}, {11, true}}},
      {"written in the low half: loaded at the rising edge",
       {{0, 10}, {6, 2}},
       {{5, false}, {10, true}, {11, false}, {12, true}}},
      {"the last of several writes is loaded", {{0, 8}, {1, 100}, {2, 6}}, {{4, false}, {7, true}, {10, false}}},
      {"divisor 1: the low half lasts a cycle", {{0, 1}}, {{1, false}, {2, true}, {3, false}}},
      {"divisor 0 counts 65536", {{0, 0}}, {{32768, false}, {65536, true}}},
      {"65535: 32768 high, 32767 low", {{0, 65535}}, {{32768, false}, {65535, true}, {98303, false}}},
  };
  for (const auto& c : cases) {
    TimerChip chip(1);
    EXPECT_EQ(edges(chip, c.writes, c.want.size()), c.want) << c.what;
  }
}

TEST(TimerChip, TimesScaleWithTheUnitsOfACycle) {
  TimerChip chip(48000);
  chip.write_divisor(7, 239);
  EXPECT_EQ(edges(chip, {}, 3), (std::vector<std::pair<uint64_t, bool>>{
                                    {7 + 120 * 48000, false}, {7 + 239 * 48000, true}, {7 + 359 * 48000, false}}));
}

TEST(TimerChip, ControlWordStopsTheCounterWithTheOutputHigh) {
  TimerChip chip(1);
  EXPECT_FALSE(chip.counting());
  EXPECT_EQ(chip.next_edge(), TimerChip::kNever);
  chip.write_divisor(0, 10);
  chip.take_edge();  // low at 5
  chip.write_divisor(6, 4);  // waiting
  chip.control_word();
  EXPECT_FALSE(chip.counting());
  EXPECT_TRUE(chip.output_high());
  EXPECT_EQ(chip.next_edge(), TimerChip::kNever);
  // The next divisor starts afresh, high, without the one that was waiting.
  chip.write_divisor(20, 6);
  EXPECT_EQ(chip.divisor(), 6u);
  EXPECT_EQ(edges(chip, {}, 2), (std::vector<std::pair<uint64_t, bool>>{{23, false}, {26, true}}));
}

}  // namespace
}  // namespace spk
