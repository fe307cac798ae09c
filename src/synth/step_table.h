// The table of the band-limited step's response (band_limited_steps.h). A step at
// fraction t of a sample reaches tap i (i from 0, the sample kHalf - 1 before the step's,
// to kTaps - 1) at x = i - kHalf + 1 - t. Interval p holds, for t from p / kPhases to
// (p + 1) / kPhases, each tap's cubic Hermite polynomial in u = t * kPhases - p,
// contiguous over the taps, in the form c0 + u (d + (1 - u) (e + u f)): the line between
// the interval's ends (in double) and a correction that vanishes at both ends (small: in
// float), so that neighbouring intervals meet exactly. Only the intervals with t below
// one half are kept: the kernel is even, so the step response is odd about its middle
// (s(x) = 1 - s(-x)), and the intervals past one half are those before it, taps reversed.
#pragma once

#include <array>

#include "synth/band_limited_steps.h"

namespace spk {

struct StepInterval {
  std::array<double, BandLimitedSteps::kTaps> c0, d;
  std::array<float, BandLimitedSteps::kTaps> e, f;
};
using StepTable = std::array<StepInterval, BandLimitedSteps::kPhases / 2>;

// The table the synthesiser reads: where the build could run its generator, the one
// computed then and compiled in (read-only, shared, nothing computed at start-up); else
// computed at its first use.
const StepTable& step_table();

// The table computed from the low-pass: what the generator writes out.
StepTable design_step_table();

}  // namespace spk
