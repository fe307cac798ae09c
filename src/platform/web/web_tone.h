// The page's tone hardware: the simulated tone generator's record, and the square wave
// synthesised from the same events at their exact cycles (cycle c is synthesiser unit
// c x rate), rendered as far as the audio output asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sim/sim_tone.h"
#include "synth/square_synth.h"

namespace spk {

class WebTone : public SimTone {
 public:
  WebTone(SimMachine& machine, Trace& trace, unsigned rate) : SimTone(machine, trace), synth_(rate) {}

  void prepare_tone() override;
  void set_divisor(uint16_t divisor) override;
  void speaker(bool on) override;

  // Renders the next n samples (every event up to kLookahead samples past them given).
  void render(float* out, size_t n) { synth_.render(out, n); }
  uint64_t samples_rendered() const { return synth_.samples_rendered(); }
  unsigned rate() const { return synth_.rate(); }
  // Events the synthesiser could not take (its queue was full): 0 on a healthy run.
  unsigned dropped() const { return dropped_; }

 private:
  void pass_on(size_t recorded_before);

  SquareSynth synth_;
  unsigned dropped_ = 0;
};

}  // namespace spk
