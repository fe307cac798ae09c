/*
 * Packs tone entries into the byte ring and unpacks them. Neither method checks the fill, so
 * callers must test full() before push and empty() before pop.
 */
#include "core/sound_state.h"

namespace spk {

void ToneQueue::push(const ToneEntry& e) {
  unsigned at = head_ + used_;
  put(at, e.kind);
  put(at + 1, static_cast<uint8_t>(e.periods & 0xFF));
  put(at + 2, static_cast<uint8_t>(e.periods >> 8));
  put(at + 3, static_cast<uint8_t>(e.divisor & 0xFF));
  put(at + 4, static_cast<uint8_t>(e.divisor >> 8));
  used_ += kEntryBytes;
}

ToneEntry ToneQueue::pop() {
  ToneEntry e;
  e.kind = get(head_);
  e.periods = static_cast<uint16_t>(get(head_ + 1) | (get(head_ + 2) << 8));
  e.divisor = static_cast<uint16_t>(get(head_ + 3) | (get(head_ + 4) << 8));
  // At head 190 an entry covers bytes 190, 191, 0, 1 and 2, and the head moves to 3.
  head_ = (head_ + kEntryBytes) % kRingBytes;
  used_ -= kEntryBytes;
  return e;
}

}  // namespace spk
