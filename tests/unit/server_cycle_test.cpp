// What a sound server holds beyond its reported latency, from its timing reports: a
// server that reports no sink latency while its read index moves in whole cycles holds
// half a cycle more; one that reports its sink's latency is taken at its word.
#include "platform/audio/server_cycle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace spk {
namespace {

struct Report {
  uint64_t sink_latency_us;
  int64_t read_index;
  bool playing;
};

struct Case {
  const char* name;
  std::vector<Report> reports;
  bool settled;
  unsigned beyond;  // samples held beyond the report
};

class ServerCycleTest : public testing::TestWithParam<Case> {};

TEST_P(ServerCycleTest, HoldsBeyondTheReport) {
  const Case& c = GetParam();
  ServerCycle cycle;
  for (const Report& r : c.reports) cycle.report(r.sink_latency_us, r.read_index, r.playing);
  EXPECT_EQ(cycle.settled(), c.settled);
  EXPECT_EQ(cycle.beyond_report(), c.beyond);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ServerCycleTest,
    testing::Values(
        // PipeWire's server as seen with a 2048-sample quantum: the stream started in the
        // middle of a cycle (1024), then whole cycles, some reports a cycle or three apart.
        Case{"CyclesOf2048WithoutLatency",
             {{0, 1024, true}, {0, 1024, true}, {0, 4096, true}, {0, 6144, true}, {0, 12288, true},
              {0, 16384, true}, {0, 16384, true}},
             true, 1024},
        Case{"CyclesOf1024WithoutLatency",
             {{0, 1024, true}, {0, 2048, true}, {0, 3072, true}, {0, 5120, true}, {0, 6144, true}},
             true, 512},
        // Not yet three moves after the start: nothing known, nothing added.
        Case{"TooFewMoves", {{0, 1024, true}, {0, 4096, true}, {0, 6144, true}, {0, 8192, true}}, false, 0},
        // PulseAudio's null sink: its read index moves a stream buffer at a time too, but it
        // reports its sink's latency, which is used as it is.
        Case{"SinkLatencyReported",
             {{247, 1920, true}, {290, 3840, true}, {280, 5760, true}, {305, 7680, true}, {254, 9600, true}},
             true, 0},
        Case{"LatencyReportedAfterCycles",
             {{0, 1024, true}, {0, 4096, true}, {0, 6144, true}, {0, 8192, true}, {0, 10240, true},
              {5000, 12288, true}},
             true, 0},
        // A server that moves by what it has played: no cycle to hold.
        Case{"MovesByWhatIsPlayed",
             {{0, 480, true}, {0, 1003, true}, {0, 1517, true}, {0, 2011, true}, {0, 2600, true}},
             true, 0},
        // Reports while the stream does not play count for nothing, whatever they say.
        Case{"NotPlaying",
             {{0, 0, false}, {0, 2048, false}, {0, 4096, false}, {0, 6144, false}, {0, 8192, false},
              {0, 10240, false}},
             false, 0},
        Case{"LatencyWhileCorkedIgnored",
             {{43985, 0, false}, {0, 1024, true}, {0, 4096, true}, {0, 6144, true}, {0, 8192, true},
              {0, 10240, true}},
             true, 1024}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace spk
