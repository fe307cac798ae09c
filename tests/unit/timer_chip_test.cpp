// The timer chip in square-wave mode: when its output flips, counted in timer cycles.
#include "synth/timer_chip.h"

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

// Passing a stretch of edges at once ends where taking them one by one ends, for short
// and long counts, limits on and between edges, and a divisor written part way.
TEST(TimerChip, EdgesTakenAtOnceMatchEdgesTakenOneByOne) {
  struct Step {
    uint64_t limit;
    uint16_t write = 0;  // written at `limit` after the edges before it, when not 0
  };
  struct Case {
    uint16_t divisor;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {1, {{0}, {1}, {2}, {3}, {1000}, {1001}, {2002}, {4002}, {5000, 7}, {9000}}},
      {2, {{2}, {3}, {100}, {101, 3}, {102}, {103}, {104}, {20000}}},
      {3, {{1}, {2}, {3}, {4}, {999}, {1000}, {1002, 59}, {1003}, {70000}}},
      {59, {{58}, {59}, {60}, {30}, {12345, 2}, {12346}, {99999}}},
      {65535, {{32767}, {32768}, {32769}, {65535}, {400000, 1}, {400001}, {3000000}}},
      {0, {{32768}, {65536}, {65537}, {1000000, 65535}, {2000000}}},
  };
  for (uint64_t units : {1u, 3u}) {
    for (const auto& c : cases) {
      TimerChip at_once(units), one_by_one(units);
      at_once.write_divisor(0, c.divisor);
      one_by_one.write_divisor(0, c.divisor);
      for (const Step& s : c.steps) {
        uint64_t limit = s.limit * units;
        at_once.take_edges_before(limit);
        while (one_by_one.next_edge() < limit) one_by_one.take_edge();
        ASSERT_EQ(at_once.next_edge(), one_by_one.next_edge()) << c.divisor << " to " << s.limit;
        ASSERT_EQ(at_once.output_high(), one_by_one.output_high()) << c.divisor << " to " << s.limit;
        ASSERT_EQ(at_once.divisor(), one_by_one.divisor()) << c.divisor << " to " << s.limit;
        if (s.write) {
          at_once.write_divisor(limit, s.write);
          one_by_one.write_divisor(limit, s.write);
        }
      }
    }
  }
}

TEST(TimerChip, EdgesTakenAtOnceLandOnTheCount) {
  TimerChip chip(1);
  chip.write_divisor(0, 3);  // low at 3k + 2, high at 3k + 3
  chip.take_edges_before(1000);
  EXPECT_EQ(chip.next_edge(), 1001u);
  EXPECT_TRUE(chip.output_high());
  // A divisor written in the low half loads at the rising edge, then counts.
  chip.take_edges_before(1002);
  EXPECT_FALSE(chip.output_high());
  chip.write_divisor(1001, 10);
  chip.take_edges_before(1003);
  EXPECT_TRUE(chip.output_high());
  EXPECT_EQ(chip.divisor(), 10u);
  EXPECT_EQ(chip.next_edge(), 1007u);
  chip.take_edges_before(1002 + 10 * 50);  // 50 periods: high at 1002 + 10k, low 5 cycles later
  EXPECT_EQ(chip.next_edge(), 1002u + 10 * 50);
  EXPECT_FALSE(chip.output_high());
  // The standing counter has no edge to take.
  chip.control_word();
  chip.take_edges_before(1u << 30);
  EXPECT_EQ(chip.next_edge(), TimerChip::kNever);
}

}  // namespace
}  // namespace spk
