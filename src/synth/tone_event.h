// What the speaker and its timer channel were told, and at which timer cycle: the
// simulated tone generator records these events and the synthesiser renders them.
#pragma once

#include <cstdint>

namespace spk {

struct ToneEvent {
  enum class Kind : uint8_t {
    SpeakerOff,
    SpeakerOn,
    Prepare,  // the channel set to square-wave mode; it stops counting until a divisor
    Divisor,  // a divisor written (the first one starts the count)
  };
  Kind kind;
  uint64_t cycles;
  uint16_t divisor = 0;
};

}  // namespace spk
