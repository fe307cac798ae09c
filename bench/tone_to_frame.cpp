// Each frame of the real program against the moment its sound is heard. The recording
// of the null sink's monitor dates every sample by when the sink plays it (timed_capture:
// each read's note of the moment its last sample is played, from the monitor stream's
// latency, which takes the sink's own latency off); the recording is the simulated
// run's sound sample for sample
// (check_recording holds it to that), aligned at its first sound, so each simulated
// moment has its heard time on the recording. The simulated run is given the real run's
// keys at the cycles they came at (the timed build's log), so its frames are the real
// run's frames: paired in order (a frame that changes no cell is none), each real frame's
// time minus the time its simulated moment is heard is its offset. A typed letter's echo
// is shown at the key, not at its moment's sound (it has none): those are told apart.
//   tone_to_frame TIMING_LOG SIM_TRACE RECORDING [LABEL]
// RECORDING (raw float32 mono, 48 kHz) with RECORDING.times from timed_capture.
// TONE_TO_FRAME_LIST=1 lists every frame with its cycle and offset.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 48000, kTimerHz = 1193180;
// The synthesiser's step starts this many samples before its edge: the first tone's
// switch is its first edge.
constexpr double kStepLead = 23;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

std::vector<double> real_frames(const char* path) {
  std::vector<double> frames;  // seconds, monotonic
  std::ifstream in(path);
  std::string kind, value;
  while (in >> kind >> value) {
    if (kind == "frame") frames.push_back(std::stod(value) * 1e-9);
    if (kind == "key") in >> value;  // its bytes
  }
  return frames;
}

struct SimFrame {
  double cycle;
  bool echo;  // the frame a typed letter released
};

// The simulated frames (a frame whose rows equal the one before is none: the real
// display logs only frames that change cells), and the first tone's cycle.
std::vector<SimFrame> sim_frames(const char* path, double& first_tone) {
  std::vector<SimFrame> frames;
  std::ifstream in(path);
  std::string line, rows, shown;
  double at = -1;
  bool letter = false, echo = false;
  auto close_frame = [&] {
    if (at >= 0 && rows != shown) frames.push_back({at, echo});
    if (at >= 0) shown = rows;
    at = -1;
  };
  first_tone = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '|') {
      rows += line + "\n";
      continue;
    }
    close_frame();
    std::istringstream ls(line);
    double cycles;
    std::string what, arg;
    if (!(ls >> cycles >> what)) continue;
    ls >> arg;
    if (what == "tone" && first_tone < 0) first_tone = cycles;
    if (what == "key") letter = arg.size() == 1;
    if (what == "frame") {
      at = cycles;
      echo = letter;
      letter = false;
      rows.clear();
    }
  }
  close_frame();
  return frames;
}

// When the recording's samples are played. Each read's note gives the sample count so
// far and the moment its last sample is played (from the record stream's latency: the
// delivery delay less the sink's latency), then the moment of the read and the count of
// samples the server left out as holes. The median over the reads of what each gives
// for the first sample dates the recording.
struct Dates {
  double start = 1e300;  // the monotonic time at which the recording's first sample is played
  unsigned long long holes = 0;

  explicit Dates(const std::string& times_path) {
    std::vector<double> starts;
    std::ifstream in(times_path);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      unsigned long long samples = 0, holes_so_far = 0;
      long long ns = 0, read_ns = 0;
      if (!(ls >> samples >> ns)) continue;
      if (ls >> read_ns >> holes_so_far) holes = holes_so_far;
      starts.push_back(static_cast<double>(ns) * 1e-9 - static_cast<double>(samples) / kRate);
    }
    if (!starts.empty()) start = percentile(starts, 0.5);
  }
  bool empty() const { return start > 1e299; }
  double played(double s) const { return start + s / kRate; }
};

size_t first_sound(const char* path) {
  std::ifstream in(path, std::ios::binary);
  float v;
  size_t i = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v) && std::fabs(v) <= 1e-6f) ++i;
  return in ? i : SIZE_MAX;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: tone_to_frame TIMING_LOG SIM_TRACE RECORDING [LABEL]\n");
    return 2;
  }
  const char* label = argc == 5 ? argv[4] : "frames";
  std::vector<double> frames = real_frames(argv[1]);
  double first_tone;
  std::vector<SimFrame> sim = sim_frames(argv[2], first_tone);
  Dates dates(std::string(argv[3]) + ".times");
  size_t first = first_sound(argv[3]);
  if (first == SIZE_MAX || first_tone < 0 || dates.empty()) {
    std::printf("%s: no sound, no tone or no dates in the recording\n", label);
    return 1;
  }
  // The first tone's switch is heard at the recording's first sound; every later moment
  // that many samples on.
  auto heard = [&](double cycle) {
    return dates.played(static_cast<double>(first) + kStepLead + (cycle - first_tone) / kTimerHz * kRate);
  };
  if (dates.holes > 0)
    std::printf("%s: the server left %llu samples out of the recording (holes)\n", label, dates.holes);
  if (frames.size() != sim.size())
    std::printf("%s: %zu real frames against %zu simulated ones: paired as far as both go\n", label, frames.size(),
                sim.size());
  // Frames from the first sound on: before it nothing is heard to be in step with. A
  // typed letter's echo is shown at the key: told apart.
  std::vector<double> offset, echo;
  bool list = std::getenv("TONE_TO_FRAME_LIST") != nullptr;
  for (size_t j = 0; j < sim.size() && j < frames.size(); ++j) {
    if (sim[j].cycle < first_tone) continue;
    double ms = (frames[j] - heard(sim[j].cycle)) * 1000;
    (sim[j].echo ? echo : offset).push_back(ms);
    if (list) std::printf("  frame %zu at cycle %.0f%s: %+.1f ms\n", j, sim[j].cycle, sim[j].echo ? " (echo)" : "", ms);
  }
  if (offset.empty()) {
    std::printf("%s: no frames to compare\n", label);
    return 1;
  }
  std::printf("%-18s %3zu frames  p1 %+6.1f  p50 %+6.1f  p99 %+6.1f ms  (%+.1f to %+.1f)\n", label, offset.size(),
              percentile(offset, 0.01), percentile(offset, 0.5), percentile(offset, 0.99),
              *std::min_element(offset.begin(), offset.end()), *std::max_element(offset.begin(), offset.end()));
  if (!echo.empty())
    std::printf("%-18s %3zu echoes of a typed letter, shown at the key: %+.1f to %+.1f ms\n", "", echo.size(),
                *std::min_element(echo.begin(), echo.end()), *std::max_element(echo.begin(), echo.end()));
  bool within = percentile(offset, 0.01) >= -10 && percentile(offset, 0.99) <= 10;
  return within ? 0 : 3;
}
