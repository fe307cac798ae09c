/*
 * Rounds, stores, compares and divides wide values and checks which error each failure raises.
 * Results out of range and NaN give error 6, division by zero error 11. Calculations stay in Wide,
 * and precision is lost only on storing or rounding.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "error_of.h"

namespace spk {
namespace {

using test::error_of;

TEST(Numeric, RoundToInt16TiesToEven) {
  struct { Wide in; int16_t out; } cases[] = {
      {37.0L, 37}, {2.5L, 2}, {3.5L, 4}, {0.5L, 0}, {1.5L, 2}, {-2.5L, -2}, {-0.5L, 0},
      {32767.4L, 32767}, {-32768.4L, -32768}, {-32768.5L, -32768}, {4987.0L, 4987},
  };
  for (auto c : cases) EXPECT_EQ(round_to_int16(c.in), c.out) << static_cast<double>(c.in);
}

TEST(Numeric, OutOfRangeAndNaNAreOverflow) {
  EXPECT_EQ(error_of([] { round_to_int16(32767.5L); }), 6);
  EXPECT_EQ(error_of([] { round_to_int16(40000); }), 6);
  EXPECT_EQ(error_of([] { round_to_int16(-32769); }), 6);
  EXPECT_EQ(error_of([] { round_to_int16(std::nanf("")); }), 6);
  EXPECT_EQ(error_of([] { round_to_int32(2147483647.5L); }), 6);
  EXPECT_EQ(round_to_int32(2147483646.5L), 2147483646);
  EXPECT_EQ(round_to_int32(-2147483648.0L), INT32_MIN);
  EXPECT_EQ(error_of([] { round_to_int32(std::numeric_limits<float>::infinity()); }), 6);
}

TEST(Numeric, StoringAndComparing) {
  EXPECT_EQ(store_single(0.1L), 0.1f);
  EXPECT_EQ(error_of([] { store_single(1e39L); }), 6);
  EXPECT_EQ(error_of([] { store_single(std::nanl("")); }), 6);
  // 1e-46 is less than half the smallest float above zero, so it rounds to 0.
  EXPECT_EQ(store_single(1e-46L), 0.0f);  // underflow is no error
  EXPECT_EQ(error_of([] { less_equal(std::nanf(""), 1); }), 6);
  EXPECT_EQ(error_of([] { divide(1, 0); }), 11);
  EXPECT_EQ(divide(1, 4), 0.25L);
}

TEST(Numeric, IntermediatesKeepTheirPrecision) {
  // 16777216 + 1 is not a Single, but the wide sum still compares greater.
  Single big = 16777216.0f;
  EXPECT_TRUE(greater_equal(static_cast<Wide>(big) + 1, 16777217.0L));
  // 16777217 lies halfway between two floats, and the tie goes to the even one, 16777216.
  EXPECT_EQ(store_single(static_cast<Wide>(big) + 1), 16777216.0f);
}

}  // namespace
}  // namespace spk
