// The rate the timer chip counts at: the unit of every time the machine keeps.
#pragma once

#include <cstdint>

namespace spk {

inline constexpr uint64_t kTimerHz = 1193180;  // timer cycles per second

}  // namespace spk
