// The page's machine put together: the simulated machine's virtual time, paced by the
// audio output. The timeline may run only as far as the output has asked for samples
// (what it has played plus a lead); the wait loop runs every clock interrupt, tick and
// key in order up to there, each followed by the script up to its next wait, so the
// page's timeline is the simulated one, whatever the output's pace.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/context.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/trace.h"
#include "platform/web/web_display.h"
#include "platform/web/web_keyboard.h"
#include "platform/web/web_tone.h"

namespace spk {

struct WebRig {
  // At most this many samples are decided at a time, which bounds the events that the
  // synthesiser holds when the output asks for much at once (a page that was busy).
  static constexpr uint64_t kSlice = 2048;

  WebRig(unsigned rate, unsigned lead_samples)
      : display(machine, trace), tone(machine, trace, rate), keyboard(machine, trace),
        ctx(machine, tone, display, keyboard, console), lead(lead_samples) {
    machine.set_display(&display);
  }

  // The output has played this many samples of the run.
  void played(uint64_t samples) { played_ = std::max(played_, samples); }
  uint64_t played_cycles() const { return played_ * kTimerHz / tone.rate(); }
  // The timer cycle up to which the timeline may run now.
  uint64_t gate() const {
    return (target() + SquareSynth::kLookahead + 1) * kTimerHz / tone.rate();
  }
  // Samples that may be rendered now (the timeline is decided up to the gate).
  uint64_t render_due() const { return target() - tone.samples_rendered(); }
  // The sample that the output must have played before the gate reaches the cycle.
  uint64_t played_for_gate(uint64_t cycle) const {
    uint64_t sample = (cycle * tone.rate() + kTimerHz - 1) / kTimerHz;
    uint64_t need = SquareSynth::kLookahead + 1 + lead;
    return sample > need ? sample - need : 0;
  }
  // A key that arrives now: it happens at the gate, the earliest time not yet decided.
  void key(const std::string& name) {
    KeyEvent e;
    if (parse_key_event(name, e)) keyboard.schedule(gate(), e);
  }

  Trace trace;
  SimMachine machine;
  WebDisplay display;
  WebTone tone;
  WebKeyboard keyboard;
  SimConsole console;
  Context ctx;
  uint64_t lead;

 private:
  uint64_t target() const { return std::min(played_ + lead, tone.samples_rendered() + kSlice); }
  uint64_t played_ = 0;
};

}  // namespace spk
