// Music strings: notes, rests, octaves, lengths, tempo and articulation, turned into
// tone entries; the player's settings carry over from one string to the next.
#pragma once

#include <string_view>

#include "core/context.h"

namespace spk {

void play_music(Context& ctx, std::string_view text, const Where& where = Where::current());

// The frequency of semitone k (1 = C to 12 = B) in octave 0 to 6.
int note_frequency(int octave, int semitone);

}  // namespace spk
