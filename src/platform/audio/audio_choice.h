// The way to the sound that the user asks for with SPEAKERTEST_AUDIO: unset or empty, the
// program's own PulseAudio stream first; "sdl", SDL's audio layer.
#pragma once

#include <string>

namespace spk {

enum class AudioChoice { Default, Sdl, Unknown };

AudioChoice audio_choice();

// The line that tells the user an unknown value, empty when the value is known.
std::string audio_choice_complaint();

}  // namespace spk
