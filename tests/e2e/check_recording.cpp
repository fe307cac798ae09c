// Checks a recording of the first test (raw float32 mono at 48 kHz, as the null sink's
// monitor gives it): the 100 tones of the Tonumfang sweep at their pitches, each lasting
// 33 periods of 2048/1193180 s, one after the other with no gap, and the rest after them.
//   check_recording FILE
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr double kToneSamples = 33 * 2048 * kRate / 1193180;  // 2718.9

int failed = 0, passed = 0;

void check(bool ok, const char* what, double got, double want) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s: %.3f, want %.3f\n", what, got, want);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_recording FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<float> x;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) x.push_back(v);
  size_t start = 0;
  while (start < x.size() && std::fabs(x[start]) < 0.01f) ++start;
  if (start + 110 * kToneSamples > x.size()) {
    std::printf("FAIL the recording holds no whole first test (%zu samples)\n", x.size());
    return 1;
  }
  // Edge crossings.
  std::vector<double> cross;
  for (size_t i = start + 1; i < x.size(); ++i)
    if ((x[i - 1] < 0) != (x[i] < 0) && std::fabs(x[i - 1] - x[i]) > 0.05f)
      cross.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  // Each tone's pitch over the middle of where it should sound.
  for (int k = 0; k < 100; ++k) {
    double f = 1193180.0 / std::floor(1193180.0 / (37 + 50 * k));
    double period = kRate / f;
    // A switch is heard at the first edge after its interrupt: up to half a period late.
    double from = static_cast<double>(start) + k * kToneSamples + period / 2 + 4;
    double to = static_cast<double>(start) + (k + 1) * kToneSamples - 4;
    std::vector<double> c;
    for (double t : cross)
      if (t >= from && t <= to) c.push_back(t);
    if (c.size() < 2) {
      check(false, "crossings in a tone", static_cast<double>(c.size()), 2);
      continue;
    }
    // Whole periods where there are two or more, else the half period.
    size_t last = c.size() >= 3 ? (c.size() - 1) / 2 * 2 : 1;
    double measured = static_cast<double>(last) / 2 * kRate / (c[last] - c[0]);
    check(std::fabs(measured / f - 1) < 0.005, "pitch", measured, f);
  }
  // The rest after the sweep starts where 100 tones of 33 periods end.
  double sweep_end = 0;
  for (size_t i = 1; i < cross.size(); ++i)
    if (cross[i] - cross[i - 1] > 2000) {
      sweep_end = cross[i - 1];
      break;
    }
  double want_end = static_cast<double>(start) + 100 * kToneSamples;
  check(std::fabs(sweep_end - want_end) < 12, "end of the sweep (samples)", sweep_end, want_end);
  // No silent stretch while the sweep sounds.
  size_t run = 0, longest = 0, where = 0;
  for (size_t i = start + 200; i < static_cast<size_t>(want_end) - 20; ++i) {
    run = std::fabs(x[i]) < 0.01f ? run + 1 : 0;
    if (run > longest) {
      longest = run;
      where = i;
    }
  }
  if (longest > 2) std::printf("silent from sample %zu (tone %d)\n", where - longest, static_cast<int>((where - start) / kToneSamples));
  check(longest <= 2, "longest silent run (samples)", static_cast<double>(longest), 2);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
