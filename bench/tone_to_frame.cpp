// The time from a tone switch being heard to the frame that belongs to it, on the real
// machine: the recording of the null sink's monitor dates every sample (the earliest
// read of the recorder), the recording is the simulated run's sound sample for sample
// (aligned at its first sound), so each simulated tone switch has its heard time; the
// timed build's log dates every frame. Frames up to the first typed key are paired in
// order with the simulated trace's frames, each with the tone switch before it.
//   tone_to_frame TIMING_LOG SIM_TRACE RECORDING
// RECORDING (raw float32 mono, 48 kHz) with RECORDING.times from timed_capture.
// TONE_TO_FRAME_LIST=1 lists every frame against the moment it shows being heard.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000, kTimerHz = 1193180;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tone_to_frame TIMING_LOG SIM_TRACE RECORDING\n");
    return 2;
  }
  std::vector<double> frames;  // seconds, monotonic
  {
    std::ifstream in(argv[1]);
    std::string kind;
    long long ns;
    while (in >> kind >> ns)
      if (kind == "frame") frames.push_back(static_cast<double>(ns) * 1e-9);
  }
  // The simulated frames up to the first typed key, each with its own moment and the
  // tone switch before it; and the first tone's cycle.
  struct SimFrame {
    double at, tone;
  };
  std::vector<SimFrame> sim;
  double first_tone = -1;
  {
    std::ifstream in(argv[2]);
    std::string line;
    double last_tone = -1;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '|') continue;
      std::istringstream ls(line);
      double cycles;
      std::string what;
      ls >> cycles >> what;
      if (what == "key") break;
      if (what == "tone") {
        last_tone = cycles / kTimerHz;
        if (first_tone < 0) first_tone = last_tone;
      } else if (what == "frame") {
        sim.push_back({cycles / kTimerHz, last_tone});
      }
    }
  }
  // When each recorded sample was heard: the earliest read that held it dates it.
  std::vector<float> rec;
  {
    std::ifstream in(argv[3], std::ios::binary);
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) rec.push_back(v);
  }
  double sample0 = 1e300;
  {
    std::ifstream in(std::string(argv[3]) + ".times");
    unsigned long long samples;
    long long ns;
    while (in >> samples >> ns) sample0 = std::min(sample0, static_cast<double>(ns) * 1e-9 - static_cast<double>(samples) / kRate);
  }
  size_t first = 0;
  while (first < rec.size() && std::fabs(rec[first]) <= 1e-6f) ++first;
  if (first == rec.size() || first_tone < 0 || sample0 > 1e299) {
    std::printf("no sound, no tone or no dates in the recording\n");
    return 1;
  }
  // The synthesiser's step starts 23 samples before its edge; the first tone's switch
  // is its first edge.
  double first_heard = sample0 + (static_cast<double>(first) + 23) / kRate;
  auto heard = [&](double t) { return first_heard + (t - first_tone); };
  std::vector<double> latency, lag;
  for (size_t j = 0; j < sim.size() && j < frames.size(); ++j) {
    if (sim[j].tone < 0) continue;
    latency.push_back((frames[j] - heard(sim[j].tone)) * 1000);
    lag.push_back((frames[j] - heard(sim[j].at)) * 1000);
  }
  if (std::getenv("TONE_TO_FRAME_LIST"))
    for (size_t j = 0; j < lag.size(); ++j) std::printf("frame %zu: %+.1f ms\n", j, lag[j]);
  if (latency.empty()) {
    std::printf("no frames to compare (%zu real frames, %zu simulated frames)\n", frames.size(), sim.size());
    return 1;
  }
  std::printf("tone switch heard to its frame, %zu frames: p50 %.1f ms, p99 %.1f ms (simulated p50 %.1f ms)\n",
              latency.size(), percentile(latency, 0.5), percentile(latency, 0.99),
              [&] {
                std::vector<double> s;
                for (const auto& f : sim)
                  if (f.tone >= 0) s.push_back((f.at - f.tone) * 1000);
                return percentile(s, 0.5);
              }());
  std::printf("frame against the moment it shows being heard: p1 %+.1f ms, p50 %+.1f ms, p99 %+.1f ms, range %+.1f to %+.1f ms\n",
              percentile(lag, 0.01), percentile(lag, 0.5), percentile(lag, 0.99), *std::min_element(lag.begin(), lag.end()),
              *std::max_element(lag.begin(), lag.end()));
  return 0;
}
