/*
 * Lets the simulated tone generator record each call, then gives the newly recorded events to the
 * synthesiser.
 */
#include "platform/web/web_tone.h"

namespace spk {

// The count taken before the call marks the first new event, however many were added.
void WebTone::pass_on(size_t recorded_before) {
  for (size_t i = recorded_before; i < events().size(); ++i) {
    const ToneEvent& e = events()[i];
    if (!synth_.add(e.cycles * synth_.rate(), e.kind, e.divisor)) ++dropped_;
  }
}

void WebTone::prepare_tone() {
  size_t n = events().size();
  SimTone::prepare_tone();
  pass_on(n);
}

void WebTone::set_divisor(uint16_t divisor) {
  size_t n = events().size();
  SimTone::set_divisor(divisor);
  pass_on(n);
}

void WebTone::speaker(bool on) {
  size_t n = events().size();
  SimTone::speaker(on);
  pass_on(n);
}

}  // namespace spk
