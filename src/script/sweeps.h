// The tone sweeps of the show, in the order they are played.
#pragma once

#include "core/numeric.h"

namespace spk {

struct Sweep {
  const char* name;
  Single start;
  Single limit;
  Single step;
  int offset;    // Hz added to the counter
  Single ticks;  // duration of each tone
};

namespace sweeps {
inline constexpr Sweep kTonumfang{"Tonumfang", 37, 5000, 50, 0, 1};
inline constexpr Sweep kAufstieg{"Aufstieg", 50, 1000, 50, 50, 4};
inline constexpr Sweep kAbstieg{"Abstieg", 1000, 100, -100, 0, 1};
inline constexpr Sweep kBelastbarkeitRise{"Belastbarkeit, rise", 500, 2000, 5, 0, 1};
inline constexpr Sweep kBelastbarkeitFall{"Belastbarkeit, fall", 2000, 500, -20, 0, 1};
inline constexpr Sweep kSchnelleReaktion{"Schnelle Reaktion", 100, 200, 1, 0, 1};
inline constexpr Sweep kRepair{"Repair", 37, 1000, 100, 0, 1};
inline constexpr Sweep kExtraFirst{"Extra test, first", 37, 1000, 50, 0, 1};
inline constexpr Sweep kExtraSecond{"Extra test, second", 1000, 1100, 1, 0, 2};
inline constexpr Sweep kExtraThird{"Extra test, third", 37, 5000, 100, 0, 1};
}  // namespace sweeps

}  // namespace spk
