// How far below a steady tone its aliases lie: the energy of a windowed spectrum outside
// the bins of the tone's harmonics, against all of it. The window (Kaiser, beta 20) leaks
// less than -190 dB beyond a dozen bins, so the figure reaches well under the float32
// floor (about -150 dB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spk::measure {

// Samples analysed: 2^18, 5.5 s at 48 kHz.
constexpr size_t kAnalysisLength = size_t{1} << 18;

// Aliases of a tone of `hz` in x[0, kAnalysisLength), in dB against the whole signal.
double alias_db(const float* x, unsigned rate, double hz);
double alias_db(const double* x, unsigned rate, double hz);

// A square of the timer chip's shape for divisor d (high ceil(d/2), low floor(d/2)
// cycles) made of its harmonics below half the rate only: free of aliases. No DC.
std::vector<double> ideal_square(uint16_t d, unsigned rate, size_t n, double amplitude);

// Aliases of the synthesiser's steady tone of divisor d, measured after its first second
// (the speaker's ramp and the DC blocker settled).
double synthesiser_alias_db(uint16_t d, unsigned rate);

// The figure that rounding the ideal square to float32 leaves: the format's floor.
double float32_floor_db(uint16_t d, unsigned rate, double amplitude);

}  // namespace spk::measure
