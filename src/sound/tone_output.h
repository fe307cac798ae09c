// Tone output: a queue of tone entries that the sound clock plays one after the other
// without a gap, while the program goes on.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/numeric.h"

namespace spk {

enum class QueueResult : uint8_t { Ok, Full, BadFrequency };

// A tone of the frequency (Hz) for the duration (ticks); duration 0 silences everything.
void play_tone(Context& ctx, int16_t frequency, Single duration, const Where& where = Where::current());
QueueResult queue_tone(Context& ctx, uint8_t kind, int16_t frequency, uint16_t units);
void start_sound(Context& ctx);
void stop_sound(Context& ctx);
void wait_for_sound(Context& ctx);
// The sound clock's handler; runs with the machine's lock held. Returns how many of the
// interrupts after it will only count down (no switch, no change of busy, no system tick).
uint32_t sound_clock_tick(Context& ctx);
// Obtains the queue storage, stops sound and sets the initial music state.
void reset_sound(Context& ctx);
// Stops sound and releases the queue storage.
void shutdown_sound(Context& ctx);

// The divisor the tone generator gets for a frequency (0 gives the inaudible 18).
uint16_t divisor_for(int16_t frequency);

}  // namespace spk
