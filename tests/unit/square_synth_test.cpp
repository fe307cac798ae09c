// The synthesiser measured: pitch, the moment of each switch, gaplessness, silence above
// the audible range, and how far below the tone its aliases stay.
#include "platform/audio/square_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <complex>
#include <vector>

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

std::complex<double> dft_bin(const std::vector<double>& x, double hz) {
  std::complex<double> s = 0;
  for (size_t n = 0; n < x.size(); ++n) s += x[n] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / kRate);
  return s;
}

TEST(SquareSynth, AliasesOfA5kHzSquareAreMoreThan100dBDown) {
  // Exactly one second of a 5000 Hz square made of the synthesiser's band-limited steps:
  // an edge every 4.8 samples, up (+2) at even k, down (-2) at odd k, from level -1.
  const double spacing = kRate / 10000.0;
  const int half = SquareSynth::kTaps / 2;
  std::vector<double> x(kRate, 0.0);
  const int first_edge = -200;
  double settled = -1.0;  // the level after every edge that lies wholly behind
  int next_settled = first_edge;
  for (size_t n = 0; n < kRate; ++n) {
    double t_n = static_cast<double>(n);
    while (next_settled * spacing <= t_n - half) {
      settled += (next_settled % 2 == 0) ? 2.0 : -2.0;
      ++next_settled;
    }
    double y = settled;
    for (int k = next_settled; k * spacing <= t_n + half; ++k)
      y += ((k % 2 == 0) ? 2.0 : -2.0) * SquareSynth::step(t_n - k * spacing);
    x[n] = y;
  }
  double total = 0;
  for (double v : x) total += v * v;
  double wanted = 0;
  for (double hz : {0.0, 5000.0, 15000.0}) {
    double e = std::norm(dft_bin(x, hz)) / kRate;
    wanted += hz == 0 ? e : 2 * e;
  }
  double alias = total - wanted;
  double db = 10 * std::log10(std::max(alias, 1e-300) / total);
  EXPECT_LT(db, -100.0) << "aliases at " << db << " dB";
}

void fft(std::vector<std::complex<double>>& a) {
  size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    auto w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

TEST(SquareSynth, AliasesOfTheTimersOwnPitchStayNearTheWindowsFloor) {
  const uint16_t d = 239;  // 4992.4 Hz
  auto x = render({{2048, d}}, 3 * 1193180, false);
  const size_t n = 65536;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    double w = 0.35875 - 0.48829 * std::cos(2 * std::numbers::pi * i / (n - 1)) + 0.14128 * std::cos(4 * std::numbers::pi * i / (n - 1)) -
               0.01168 * std::cos(6 * std::numbers::pi * i / (n - 1));
    a[i] = x[kRate + i] * w;
  }
  fft(a);
  const double f0 = 1193180.0 / d;
  const double bin_hz = static_cast<double>(kRate) / n;
  double total = 0, outside = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    double e = std::norm(a[k]);
    total += e;
    double hz = static_cast<double>(k) * bin_hz;
    double h = std::round(hz / f0);
    bool harmonic = h >= 1 && std::fabs(hz - h * f0) <= 8 * bin_hz;
    if (!harmonic && k > 8) outside += e;
  }
  double db = 10 * std::log10(outside / total);
  EXPECT_LT(db, -85.0) << db;
}

}  // namespace
}  // namespace spk
