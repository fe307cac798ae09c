// The pitch and length of the last tone in a recording, measured from the samples alone:
// the sound's end is the last sample loud enough to hear, the tone is the run of zero
// crossings before it spaced as its last ones are, and its pitch is the crossings counted
// over their time. Nothing of the synthesiser is used.
//   last_tone RECORDING HZ SECONDS [--rate R]
// RECORDING holds mono float32 samples (parec --format=float32le --raw); exits 1 unless
// the tone is HZ within 0.2 Hz and SECONDS within 20 ms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kHzTolerance = 0.2;
constexpr double kSecondsTolerance = 0.02;
// A sample counts as heard above this part of the recording's loudest.
constexpr float kHeardPart = 0.1f;
// Crossings belong to one tone while their spacing stays within this part of the last.
constexpr double kSpacingPart = 0.1;

std::vector<float> read_samples(const char* path) {
  std::vector<float> samples;
  FILE* f = std::fopen(path, "rb");
  if (!f) return samples;
  float buf[4096];
  size_t n;
  while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0) samples.insert(samples.end(), buf, buf + n);
  std::fclose(f);
  return samples;
}

// The zero crossings up to `end`, each at its interpolated sample position.
std::vector<double> crossings(const std::vector<float>& x, size_t end) {
  std::vector<double> at;
  for (size_t i = 1; i < end; ++i)
    if ((x[i - 1] < 0) != (x[i] < 0)) at.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: last_tone RECORDING HZ SECONDS [--rate R]\n");
    return 2;
  }
  double want_hz = std::atof(argv[2]), want_seconds = std::atof(argv[3]), rate = 48000;
  if (argc >= 6 && std::strcmp(argv[4], "--rate") == 0) rate = std::atof(argv[5]);
  std::vector<float> x = read_samples(argv[1]);
  float loudest = 0;
  for (float v : x) loudest = std::max(loudest, std::fabs(v));
  if (loudest == 0) {
    std::printf("last tone: the recording is silent (%zu samples)\n", x.size());
    return 1;
  }
  size_t end = x.size();
  while (end > 0 && std::fabs(x[end - 1]) < kHeardPart * loudest) --end;
  std::vector<double> at = crossings(x, end);
  if (at.size() < 3) {
    std::printf("last tone: %zu zero crossings\n", at.size());
    return 1;
  }
  // Back from the end, as long as the crossings keep the spacing of the last two.
  double spacing = at.back() - at[at.size() - 2];
  size_t first = at.size() - 2;
  while (first > 0 && std::fabs((at[first] - at[first - 1]) - spacing) <= kSpacingPart * spacing) --first;
  double span = at.back() - at[first];
  double hz = (static_cast<double>(at.size() - 1 - first) / 2) / (span / rate);
  double seconds = (static_cast<double>(end) - at[first]) / rate;
  std::printf("last tone: %.3f Hz for %.4f s (wanted %.3f Hz for %.4f s)\n", hz, seconds, want_hz, want_seconds);
  return std::fabs(hz - want_hz) <= kHzTolerance && std::fabs(seconds - want_seconds) <= kSecondsTolerance ? 0 : 1;
}
