/*
 * Guards the steps from wide intermediates to results: a value that can't be used leaves as a
 * thrown run-time error, so callers have no error value to test.
 */
#include "core/numeric.h"

#include <cfenv>
#include <cmath>

#include "core/error_codes.h"
#include "core/run_time_error.h"

namespace spk {
namespace {

// A NaN has to stop here, as both range comparisons in the callers would be false for it.
Wide round_even(Wide x) {
  if (std::isnan(x)) raise_error(err::kOverflow);
  Wide r = std::nearbyint(x);  // the default rounding mode: to nearest, ties to even
  return r;
}

}  // namespace

int16_t round_to_int16(Wide x) {
  Wide r = round_even(x);
  // Tested after rounding: 32767.4 passes as 32767, 32767.5 becomes 32768 and fails.
  if (r < -32768.0L || r > 32767.0L) raise_error(err::kOverflow);
  return static_cast<int16_t>(r);
}

int32_t round_to_int32(Wide x) {
  Wide r = round_even(x);
  if (r < -2147483648.0L || r > 2147483647.0L) raise_error(err::kOverflow);
  return static_cast<int32_t>(r);
}

Single store_single(Wide x) {
  if (std::isnan(x)) raise_error(err::kOverflow);
  Single s = static_cast<Single>(x);
  // An x that is already infinite passes.
  if (std::isinf(s) && !std::isinf(x)) raise_error(err::kOverflow);
  return s;
}

bool less_equal(Wide a, Wide b) {
  if (std::isnan(a) || std::isnan(b)) raise_error(err::kOverflow);
  return a <= b;
}

bool greater_equal(Wide a, Wide b) {
  if (std::isnan(a) || std::isnan(b)) raise_error(err::kOverflow);
  return a >= b;
}

Wide divide(Wide a, Wide b) {
  if (b == 0) raise_error(err::kDivisionByZero);
  return a / b;
}

}  // namespace spk
