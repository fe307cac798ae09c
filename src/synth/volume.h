// The volume: one gain on every rendered sample, so the sound stays the speaker's sound
// scaled sample for sample.
#pragma once

#include <cstddef>

namespace spk {

// The gain of a volume in percent of full scale (100: the samples unchanged).
inline float volume_gain(unsigned percent) { return static_cast<float>(percent) / 100.0f; }

inline void apply_gain(float* samples, size_t n, float gain) {
  if (gain == 1.0f) return;
  for (size_t i = 0; i < n; ++i) samples[i] *= gain;
}

}  // namespace spk
