// Aliases of steady tones at five divisors, rendered by the synthesiser (float32 output),
// against the floor that float32 itself leaves.
#include <cstdio>
#include <vector>

#include "measure/alias_measure.h"
#include "synth/square_synth.h"

int main() {
  const unsigned rate = 48000;
  const uint16_t divisors[] = {239, 1193, 11931, 32248, 65535};
  std::printf("%-8s %10s %14s %14s %10s\n", "divisor", "Hz", "aliases dB", "float32 dB", "above");
  for (uint16_t d : divisors) {
    double hz = 1193180.0 / d;
    double alias = spk::measure::synthesiser_alias_db(d, rate);
    double floor = spk::measure::float32_floor_db(d, rate, spk::SquareSynth::kAmplitude);
    std::printf("%-8u %10.2f %14.1f %14.1f %10.1f\n", d, hz, alias, floor, alias - floor);
  }
  return 0;
}
