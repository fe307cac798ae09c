/*
 * Records tone and speaker changes both as timed ToneEvents and as trace lines, except that
 * prepare_tone() adds only an event and clock changes only a line. Interrupts come from the
 * SimMachine's fast clock.
 */
#include "platform/sim/sim_tone.h"

#include <string>

namespace spk {

void SimTone::install_clock(ClockHandler handler) {
  machine_.install_fast_clock([handler = std::move(handler)] { handler(); });
  trace_.add(machine_.now_cycles(), "clock on");
}

void SimTone::restore_clock() {
  // May be called with no clock installed; removing it again would restart the system tick's 65536
  // cycles.
  if (!machine_.fast_clock_installed()) return;
  machine_.remove_fast_clock();
  trace_.add(machine_.now_cycles(), "clock off");
}

void SimTone::prepare_tone() { events_.push_back({ToneEvent::Kind::Prepare, machine_.now_cycles()}); }

void SimTone::set_divisor(uint16_t divisor) {
  events_.push_back({ToneEvent::Kind::Divisor, machine_.now_cycles(), divisor});
  trace_.add(machine_.now_cycles(), "tone " + std::to_string(divisor));
}

void SimTone::speaker(bool on) {
  if (on == speaker_on_) return;
  speaker_on_ = on;
  events_.push_back({on ? ToneEvent::Kind::SpeakerOn : ToneEvent::Kind::SpeakerOff, machine_.now_cycles()});
  trace_.add(machine_.now_cycles(), on ? "speaker on" : "speaker off");
}

}  // namespace spk
