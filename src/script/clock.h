// The time of day in seconds, and the script's wait on it.
#pragma once

#include "core/context.h"
#include "core/numeric.h"

namespace spk {

Single seconds_since_midnight(Context& ctx);
// Waits until the clock has advanced by at least the given seconds (a wait across
// midnight too).
void delay_seconds(Context& ctx, const Single& seconds, const Where& where = Where::current());

}  // namespace spk
