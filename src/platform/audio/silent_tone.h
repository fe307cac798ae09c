// Tone hardware without an audio device: the machine's own timer thread runs the sound
// clock in real time and nothing is heard.
#pragma once

#include "platform/host/real_machine.h"
#include "platform/tone_hardware.h"

namespace spk {

class SilentTone : public ToneHardware {
 public:
  explicit SilentTone(RealMachine& machine) : machine_(machine) {}
  void install_clock(std::function<void()> handler) override { machine_.install_fast_clock(std::move(handler), false); }
  void restore_clock() override { machine_.remove_fast_clock(); }
  void prepare_tone() override {}
  void set_divisor(uint16_t) override {}
  void speaker(bool) override {}

 private:
  RealMachine& machine_;
};

}  // namespace spk
