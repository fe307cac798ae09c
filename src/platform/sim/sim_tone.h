// The simulated tone generator and fast clock, recording what the speaker does.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "platform/sim/trace.h"
#include "platform/tone_hardware.h"
#include "synth/tone_event.h"

namespace spk {

// Holds the machine and the trace by reference, so both must outlive this object.
class SimTone : public ToneHardware {
 public:
  SimTone(SimMachine& machine, Trace& trace) : machine_(machine), trace_(trace) {}

  void install_clock(ClockHandler handler) override;
  void restore_clock() override;
  void prepare_tone() override;
  void set_divisor(uint16_t divisor) override;
  void speaker(bool on) override;

  // Gives a reference to the list itself, not a copy: a caller that needs a fixed snapshot, or
  // needs the events after this object is gone, has to copy them.
  const std::vector<ToneEvent>& events() const { return events_; }

 private:
  SimMachine& machine_;
  Trace& trace_;
  std::vector<ToneEvent> events_;
  bool speaker_on_ = false;
};

}  // namespace spk
