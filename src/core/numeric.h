// The numeric environment: Single values, wide intermediates, rounding to integers.
#pragma once

#include <cstdint>

namespace spk {

using Single = float;
// Intermediate results carry a 64-bit significand where the machine has it.
using Wide = long double;

// Nearest integer, ties to even; run-time error 6 out of range or for a NaN.
int16_t round_to_int16(Wide x);
int32_t round_to_int32(Wide x);

// Stores an intermediate into a Single: nearest, ties to even; run-time error 6 when
// the magnitude is too large or the value is a NaN.
Single store_single(Wide x);

// Exact comparison; run-time error 6 when either side is a NaN.
bool less_equal(Wide a, Wide b);
bool greater_equal(Wide a, Wide b);

// A division; run-time error 11 for a divisor of zero.
Wide divide(Wide a, Wide b);

}  // namespace spk
