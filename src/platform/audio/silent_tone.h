// Tone hardware without an audio device: the machine's monotonic clock paces the sound
// clock and nothing is heard.
#pragma once

#include "platform/host/real_machine.h"
#include "platform/tone_hardware.h"

namespace spk {

class SilentTone : public ToneHardware {
 public:
  explicit SilentTone(RealMachine& machine) : machine_(machine) {}
  void install_clock(ClockHandler handler) override { machine_.install_fast_clock(std::move(handler)); }
  void restore_clock() override { machine_.remove_fast_clock(); }
  void prepare_tone() override {}
  void set_divisor(uint16_t) override {}
  void speaker(bool) override {}

 private:
  RealMachine& machine_;
};

}  // namespace spk
