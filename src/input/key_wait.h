// Holding the program until a key goes down, or until a number of seconds has passed.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace spk {

void wait_for_key(Context& ctx, int32_t seconds, const Where& where = Where::current());
// The ticks of a timed wait: 18 s + round(s / 5).
uint32_t key_wait_ticks(int32_t seconds);
// Handlers, run with the machine's lock held.
void key_down_handler(Context& ctx);
void key_wait_tick_handler(Context& ctx);

}  // namespace spk
