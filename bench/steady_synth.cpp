// The synthesiser on long steady runs of one level, against a naive square of the same
// rate and length: a tone of divisor 65535 (18.2 Hz), whose edges come 1318 samples
// apart, so that 95 % of its samples lie outside every step's 64 taps, in device
// buffers of 1920 samples. Prints the time a sample; bench/steady_synth.sh counts the
// instructions of render_all under callgrind.
//   steady_synth synth|naive [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "synth/square_synth.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr size_t kBuffer = 1920;
constexpr uint16_t kDivisor = 65535;

[[gnu::noinline]] void render_all(bool naive, spk::SquareSynth& synth, std::vector<float>& out) {
  if (naive) {
    // A square of the same period in whole samples, its level chosen sample by sample.
    const double period = static_cast<double>(kDivisor) * kRate / spk::kTimerHz;
    double phase = 0;
    for (float& v : out) {
      v = phase < period / 2 ? 0.25f : -0.25f;
      phase += 1;
      if (phase >= period) phase -= period;
    }
    return;
  }
  synth.speaker(0, true);
  synth.prepare(0);
  synth.divisor(0, kDivisor);
  for (size_t done = 0; done < out.size(); done += kBuffer) synth.render(out.data() + done, std::min(kBuffer, out.size() - done));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "synth") != 0 && std::strcmp(argv[1], "naive") != 0)) {
    std::fprintf(stderr, "usage: steady_synth synth|naive [SECONDS]\n");
    return 2;
  }
  bool naive = std::strcmp(argv[1], "naive") == 0;
  double seconds = argc > 2 ? std::atof(argv[2]) : 60;
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  spk::SquareSynth synth(kRate);  // its step table made before the count begins
  auto start = std::chrono::steady_clock::now();
  render_all(naive, synth, out);
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  double sum = 0;
  for (float v : out) sum += v;
  std::printf("%s: %zu samples, %.2f ns a sample (checksum %.6f)\n", argv[1], out.size(), ns / static_cast<double>(out.size()), sum);
  return 0;
}
