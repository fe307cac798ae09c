// The synthesiser measured: pitch, the moment of each switch, gaplessness, silence above
// the audible range, and how far below the tone its aliases stay.
#include "synth/square_synth.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <vector>

#include "measure/alias_measure.h"

namespace spk {
namespace {

constexpr unsigned kRate = 48000;
constexpr double kCyclesPerSample = 1193180.0 / kRate;

// Speaker on and the control word at cycle 0, then each divisor at its cycle.
std::vector<float> render(const std::vector<std::pair<uint64_t, uint16_t>>& divisors, uint64_t end_cycle,
                          bool dc_blocker = true) {
  std::vector<ToneEvent> events = {{ToneEvent::Kind::SpeakerOn, 0}, {ToneEvent::Kind::Prepare, 0}};
  for (auto [cycle, d] : divisors) events.push_back({ToneEvent::Kind::Divisor, cycle, d});
  return render_tone_events(events, kRate, end_cycle, dc_blocker);
}

// Rising and falling zero crossings of the edges, in samples (linear between the two
// samples); the ringing around a level of 0 is no edge.
std::vector<double> crossings(const std::vector<float>& x, size_t from, size_t to) {
  std::vector<double> out;
  for (size_t i = from + 1; i < to && i < x.size(); ++i)
    if ((x[i - 1] < 0) != (x[i] < 0) && std::fabs(x[i - 1] - x[i]) > 0.05f) out.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  return out;
}

TEST(SquareSynth, Pitch) {
  for (double hz : {37.0, 440.0, 4987.0, 1000.0}) {
    uint16_t d = static_cast<uint16_t>(1193180 / hz);
    double exact = 1193180.0 / d;
    auto x = render({{2048, d}}, 2 * 1193180);
    auto c = crossings(x, kRate / 2, 2 * kRate - 100);
    ASSERT_GT(c.size(), 10u) << hz;
    // Every second crossing is a full period.
    double periods = static_cast<double>((c.size() - 1) / 2);
    double span = c[(c.size() - 1) / 2 * 2] - c[0];
    double measured = periods * kRate / span;
    EXPECT_NEAR(measured / exact, 1.0, 0.001) << hz;
  }
}

// The chip's edges, in cycles: d high for ceil(d/2), low for floor(d/2); a new divisor
// loads at the end of the current half-cycle.
std::vector<uint64_t> model_edges(const std::vector<std::pair<uint64_t, uint16_t>>& divisors, uint64_t end) {
  std::vector<uint64_t> edges;
  uint64_t t = divisors[0].first;
  uint16_t d = divisors[0].second;
  bool high = true;
  size_t next = 1;
  uint16_t pending = 0;
  while (t < end) {
    uint64_t half = high ? (d + 1u) / 2u : d / 2u;
    uint64_t edge = t + half;
    while (next < divisors.size() && divisors[next].first <= edge) pending = divisors[next++].second;
    edges.push_back(edge);
    t = edge;
    high = !high;
    if (pending) {
      d = pending;
      pending = 0;
    }
  }
  return edges;
}

TEST(SquareSynth, EachSwitchAtTheFirstEdgeAfterItsInterrupt) {
  // A sweep of 1-tick tones: a switch every 33 periods, as the sound clock writes them.
  std::vector<std::pair<uint64_t, uint16_t>> divisors;
  for (int i = 0; i < 60; ++i) divisors.push_back({2048 + static_cast<uint64_t>(i) * 33 * 2048, static_cast<uint16_t>(1193180 / (200 + 50 * i))});
  uint64_t end = divisors.back().first + 33 * 2048;
  auto x = render(divisors, end + 20000, false);
  auto edges = model_edges(divisors, end);
  // From just past the start of counting (a step from the centre, no crossing).
  auto c = crossings(x, static_cast<size_t>(2048 / kCyclesPerSample) + 3,
                     static_cast<size_t>(static_cast<double>(end) / kCyclesPerSample));
  size_t matched = 0;
  for (size_t i = 0; i < std::min(c.size(), edges.size()); ++i) {
    double want = static_cast<double>(edges[i]) / kCyclesPerSample;
    ASSERT_NEAR(c[i], want, 1.0) << "edge " << i;
    ++matched;
  }
  EXPECT_GT(matched, 3000u);
}

TEST(SquareSynth, NoSilentSampleBetweenEntries) {
  std::vector<std::pair<uint64_t, uint16_t>> divisors;
  for (int i = 0; i < 100; ++i) divisors.push_back({2048 + static_cast<uint64_t>(i) * 33 * 2048, static_cast<uint16_t>(1193180 / (37 + 50 * i))});
  uint64_t end = divisors.back().first + 33 * 2048;
  auto x = render(divisors, end, false);
  size_t first = static_cast<size_t>(2048 / kCyclesPerSample) + 100;  // past the speaker's ramp
  size_t run = 0, longest = 0;
  for (size_t i = first; i < x.size(); ++i) {
    run = std::fabs(x[i]) < 0.02f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 1u);
}

TEST(SquareSynth, TonesAboveTheAudibleRangeAreSilence) {
  auto x = render({{2048, 18}, {2048 + 33 * 2048, 30}}, 66 * 2048 + 2048);
  for (size_t i = 200; i < x.size(); ++i) ASSERT_LT(std::fabs(x[i]), 0.002f) << i;
}

TEST(SquareSynth, LevelAndRamps) {
  auto x = render({{2048, 2712}}, 1193180);
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.2f);
  EXPECT_LT(peak, 0.4f);
  // Switching on moves the level smoothly: no sample jumps by more than a step of the
  // tone itself.
  for (size_t i = 1; i < 40; ++i) EXPECT_LT(std::fabs(x[i] - x[i - 1]), 0.05f) << i;
  // The blocker centres the output.
  double sum = 0;
  for (size_t i = kRate / 2; i < x.size(); ++i) sum += x[i];
  EXPECT_NEAR(sum / static_cast<double>(x.size() - kRate / 2), 0.0, 0.002);
}

TEST(SquareSynth, SilenceBetweenTonesLeavesNoTrace) {
  // 59659 cycles are exactly 2400 samples at 48 kHz. A tone that starts 1 s after the
  // speaker went on, and the same tone 2 s after it where a first tone had sounded for
  // half a second before: after the silence in between (exactly 0 up to the step's
  // 32 samples of lead), sample for sample the same.
  using Kind = ToneEvent::Kind;
  const uint64_t second = 20 * 59659;
  auto fresh = render_tone_events({{Kind::SpeakerOn, 0}, {Kind::Prepare, 0}, {Kind::Divisor, second, 2712}}, kRate,
                                  second + second / 2);
  auto again = render_tone_events({{Kind::SpeakerOn, 0},
                                   {Kind::Prepare, 0},
                                   {Kind::Divisor, 0, 2712},
                                   {Kind::Prepare, second / 2},
                                   {Kind::Divisor, 2 * second, 2712}},
                                  kRate, 2 * second + second / 2);
  ASSERT_EQ(fresh.size(), 72000u);
  ASSERT_EQ(again.size(), 120000u);
  for (size_t i = 40000; i < 48000 - 32; ++i) ASSERT_EQ(fresh[i], 0.0f) << i;
  for (size_t i = 90000; i < 96000 - 32; ++i) ASSERT_EQ(again[i], 0.0f) << i;
  for (size_t i = 0; i < 24000 + 32; ++i) ASSERT_EQ(again[96000 - 32 + i], fresh[48000 - 32 + i]) << i;
}

// A held level between the edges of a low tone (18.2 Hz: 1318 samples apart, 64 of them
// near a step) only decays through the 5 Hz blocker: each sample the one before times
// 1 - 2 pi 5 / 48000.
TEST(SquareSynth, AHeldLevelDecaysAtTheBlockersPole) {
  auto x = render({{0, 65535}}, 1193180);
  const double pole = 1 - 2 * 3.141592653589793 * 5 / 48000;
  int checked = 0;
  // Edges every 1318.3 samples from the first; the middle of each half period is far
  // from both.
  for (size_t edge = 1; edge < 30; ++edge) {
    auto middle = static_cast<size_t>(static_cast<double>(edge) * 65535 / 2 / kCyclesPerSample + 659);
    for (size_t i = middle - 500; i < middle + 500; ++i, ++checked)
      ASSERT_NEAR(x[i + 1] / x[i], pole, 2e-6) << "sample " << i;
  }
  EXPECT_EQ(checked, 29000);
}

// The samples do not depend on how the output is asked for: buffers of any size, across
// steps, held levels, gate changes and silence, give the one long render's samples bit
// for bit.
TEST(SquareSynth, TheSameSamplesInBuffersOfAnySize) {
  using Kind = ToneEvent::Kind;
  const uint64_t second = 20 * 59659;
  const std::vector<ToneEvent> events = {
      {Kind::SpeakerOn, 0},           {Kind::Prepare, 0},
      {Kind::Divisor, 0, 65535},      {Kind::Divisor, second / 2, 1193},
      {Kind::SpeakerOff, second},     {Kind::SpeakerOn, 3 * second / 2},
      {Kind::Divisor, 3 * second / 2, 30}, {Kind::Divisor, 2 * second, 11931},
      {Kind::Prepare, 5 * second / 2},
  };
  const uint64_t end = 5 * second;
  for (bool dc_blocker : {true, false}) {
    std::vector<float> whole = render_tone_events(events, kRate, end, dc_blocker);
    SquareSynth synth(kRate, dc_blocker);
    for (const ToneEvent& e : events) synth.add(e.cycles * kRate, e.kind, e.divisor);
    std::vector<float> pieces(whole.size());
    const size_t sizes[] = {1, 7, 255, 446, 447, 1920, 3, 64};
    for (size_t done = 0, k = 0; done < pieces.size(); ++k) {
      size_t n = std::min(sizes[k % std::size(sizes)], pieces.size() - done);
      synth.render(pieces.data() + done, n);
      done += n;
    }
    for (size_t i = 0; i < whole.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(pieces[i]), std::bit_cast<uint32_t>(whole[i])) << "sample " << i << (dc_blocker ? "" : " without the blocker");
  }
}

TEST(SquareSynth, AliasesOfSteadyTonesStayAtTheFloatFloor) {
  // float32 output cannot resolve aliases below about -151 dB of the signal; the
  // synthesiser stays within a few dB of that from the sweeps' top (239) to the slowest
  // count (65535).
  for (uint16_t d : {239, 1193, 11931, 32248, 65535}) {
    EXPECT_LT(measure::synthesiser_alias_db(d, kRate), -147.0) << "divisor " << d;
  }
}

}  // namespace
}  // namespace spk
