// What a sound server holds beyond the latency it reports, from its timing reports. A
// server whose graph runs in cycles (PipeWire's PulseAudio-protocol server) takes a whole
// cycle of the stream at once and moves its read index by that much, but may report no
// latency for its sink (0 us, as for a null sink): the stream's position then runs ahead
// of what is heard by part of the cycle in flight, by how much its indices do not tell.
// Such a server is known by reports of no sink latency while the read index moves only
// in multiples of one step; the step (the cycle) is then taken as the unknown, and half
// of it is held besides the report: the middle of it, so that what is heard is off by at
// most half a cycle. A server that reports a sink latency while it plays has its report
// taken as it is.
#pragma once

#include <cstdint>
#include <numeric>

namespace spk {

class ServerCycle {
 public:
  // Moves of the read index seen, after the stream's start, before the cycle is taken
  // for known.
  static constexpr int kSteps = 3;
  // A step smaller than this is a server that moves by what it plays, not by cycles.
  static constexpr uint64_t kLeastCycle = 64;

  // One timing report: the sink's reported latency, the read index (samples) and whether
  // the stream plays.
  void report(uint64_t sink_latency_us, int64_t read_index, bool playing) {
    if (!playing) return;
    if (sink_latency_us > 0) reported_ = true;
    if (reported_) return;
    if (read_index <= last_) return;
    if (++moves_ > kStartMoves) step_ = std::gcd(step_, static_cast<uint64_t>(read_index - last_));
    last_ = read_index;
  }

  // Whether the reports so far settle what is held beyond them.
  bool settled() const { return reported_ || moves_ - kStartMoves >= kSteps; }

  // Samples held beyond the server's reported latency.
  unsigned beyond_report() const {
    if (!settled() || reported_ || step_ < kLeastCycle) return 0;
    return static_cast<unsigned>(step_ / 2);
  }

 private:
  // The first moves are the stream's start, which falls anywhere in a cycle.
  static constexpr int kStartMoves = 2;

  bool reported_ = false;  // the server reports its sink's latency
  int64_t last_ = 0;       // the highest read index reported
  int moves_ = 0;          // reports in which it moved
  uint64_t step_ = 0;      // the greatest common step of its moves after the start
};

}  // namespace spk
