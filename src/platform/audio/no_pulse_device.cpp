// Built without PulseAudio's client library: SDL's audio subsystem is the only output.
#include "platform/audio/audio_device.h"

namespace spk {

std::unique_ptr<AudioDevice> make_pulse_device() { return nullptr; }

}  // namespace spk
