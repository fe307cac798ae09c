// The page's machine put together: the simulated machine's virtual time, paced by the
// audio output. The timeline may run only as far as the output has asked for samples:
// when what it holds has fallen to a mark, up to what it has played plus a lead, so that
// the page renders a big chunk a few times a second, not a small one at every quantum
// played. A key happens where the decided timeline ends, so while the show reads keys
// the page feeds the output at a small lead, and a typed key is seen soon. The wait loop
// runs every clock interrupt, tick and key in order up to there, each followed by the
// script up to its next wait, so the page's timeline is the simulated one, whatever the
// output's pace.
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

  // How the output is fed: it holds at most lead samples and asks for more when it holds
  // mark.
  struct Pace {
    uint64_t lead, mark;
  };

  WebRig(unsigned rate, Pace first)
      : display(machine, trace), tone(machine, trace, rate), keyboard(machine, trace),
        ctx(machine, tone, display, keyboard, console), pace_(bounded(first)), goal_(first.lead) {
    machine.set_display(&display);
  }

  // The output has played this many samples of the run.
  void played(uint64_t samples) {
    played_ = std::max(played_, samples);
    ask_at_mark();
  }
  // From now on the output is fed at this pace. What is decided stays decided: a smaller
  // lead takes hold once the output has played down to its mark.
  void set_pace(Pace p) {
    pace_ = bounded(p);
    ask_at_mark();
  }
  const Pace& pace() const { return pace_; }
  uint64_t played_cycles() const { return played_ * kTimerHz / tone.rate(); }
  // The timer cycle up to which the timeline may run now.
  uint64_t gate() const {
    return (target() + SquareSynth::kLookahead + 1) * kTimerHz / tone.rate();
  }
  // Samples that may be rendered now (the timeline is decided up to the gate).
  uint64_t render_due() const { return target() - tone.samples_rendered(); }
  // The sample at which the output will hold no more than the mark: when it asks again.
  uint64_t played_for_refill() const {
    uint64_t rendered = tone.samples_rendered();
    return rendered > pace_.mark ? rendered - pace_.mark : 0;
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

 private:
  static Pace bounded(Pace p) { return {p.lead, std::min(p.mark, p.lead)}; }
  void ask_at_mark() {
    if (held() <= pace_.mark) goal_ = std::max(goal_, played_ + pace_.lead);
  }
  // Rendered samples that the output has not played yet.
  uint64_t held() const { return tone.samples_rendered() - std::min(played_, tone.samples_rendered()); }
  uint64_t target() const {
    uint64_t rendered = tone.samples_rendered();
    return std::max(rendered, std::min(goal_, rendered + kSlice));
  }
  Pace pace_;
  uint64_t played_ = 0;
  // The sample up to which the timeline is decided before the output asks again.
  uint64_t goal_;
};

}  // namespace spk
