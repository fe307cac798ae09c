// The colour numbers of the text screen's 16-colour palette, as set_foreground takes
// them; 16 is added for the same colour blinking.
#pragma once

#include <cstdint>

namespace spk::colours {

inline constexpr int16_t kBlack = 0;
inline constexpr int16_t kBlue = 1;
inline constexpr int16_t kGreen = 2;
inline constexpr int16_t kCyan = 3;
inline constexpr int16_t kRed = 4;
inline constexpr int16_t kMagenta = 5;
inline constexpr int16_t kBrown = 6;
inline constexpr int16_t kLightGrey = 7;
inline constexpr int16_t kDarkGrey = 8;
inline constexpr int16_t kLightBlue = 9;
inline constexpr int16_t kLightGreen = 10;
inline constexpr int16_t kLightCyan = 11;
inline constexpr int16_t kLightRed = 12;
inline constexpr int16_t kLightMagenta = 13;
inline constexpr int16_t kYellow = 14;
inline constexpr int16_t kWhite = 15;
inline constexpr int16_t kBlinking = 16;

}  // namespace spk::colours
