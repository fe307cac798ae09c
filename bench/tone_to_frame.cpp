// The time from each tone switch of the audio clock to the frame that the simulated
// trace puts after it, on the real machine: p50 and p99, and against the simulation.
//   tone_to_frame TIMING_LOG SIM_TRACE
// TIMING_LOG from speakertest_timed (SPEAKERTEST_TIMING_LOG=FILE), SIM_TRACE from
// `speakertest-sim --answer n --trace`. Frames are compared up to the fault question.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tone_to_frame TIMING_LOG SIM_TRACE\n");
    return 2;
  }
  std::vector<double> real_tones, real_frames;
  {
    std::ifstream in(argv[1]);
    std::string kind;
    long long ns;
    while (in >> kind >> ns) (kind == "tone" ? real_tones : real_frames).push_back(static_cast<double>(ns) * 1e-9);
  }
  // The simulated frames up to the first typed key, each with the tone before it.
  std::vector<double> sim_latency;
  std::vector<long> tone_before;
  {
    std::ifstream in(argv[2]);
    std::string line;
    long tones = 0;
    double last_tone = -1;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '|') continue;
      std::istringstream ls(line);
      double cycles;
      std::string what;
      ls >> cycles >> what;
      double t = cycles / 1193180.0;
      if (what == "key") break;
      if (what == "tone") {
        ++tones;
        last_tone = t;
      } else if (what == "frame") {
        tone_before.push_back(tones - 1);
        sim_latency.push_back(last_tone < 0 ? -1 : t - last_tone);
      }
    }
  }
  std::vector<double> latency, difference;
  for (size_t j = 0; j < tone_before.size() && j < real_frames.size(); ++j) {
    long k = tone_before[j];
    if (k < 0 || sim_latency[j] < 0 || static_cast<size_t>(k) >= real_tones.size()) continue;
    double l = real_frames[j] - real_tones[static_cast<size_t>(k)];
    latency.push_back(l * 1000);
    difference.push_back((l - sim_latency[j]) * 1000);
  }
  if (latency.empty()) {
    std::printf("no frames to compare (%zu real tones, %zu real frames, %zu simulated frames)\n", real_tones.size(),
                real_frames.size(), tone_before.size());
    return 1;
  }
  std::printf("tone switch to the frame after it, %zu frames: p50 %.1f ms, p99 %.1f ms\n", latency.size(),
              percentile(latency, 0.5), percentile(latency, 0.99));
  std::printf("against the simulated trace: p50 %+.1f ms, p99 %+.1f ms, worst %+.1f ms\n", percentile(difference, 0.5),
              percentile(difference, 0.99),
              *std::max_element(difference.begin(), difference.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
  return 0;
}
