#pragma once

#include <cstdint>
#include <memory>

namespace spk {

struct ToneEntry {
  uint8_t kind = 1;       // 1 counted, 0 gap
  uint16_t periods = 0;   // 1 to 65535
  uint16_t divisor = 0;
};

// A ring of 192 bytes in fixed storage; 5 bytes an entry (kind, periods, divisor, words
// low byte first). A new entry is accepted only while at most 187 bytes are in use.
class ToneQueue {
 public:
  static constexpr unsigned kRingBytes = 192;
  static constexpr unsigned kEntryBytes = 5;

  // Binds the queue to storage of at least kRingBytes bytes (nullptr releases it).
  void bind(uint8_t* storage) { ring_ = storage; head_ = used_ = 0; }
  bool bound() const { return ring_ != nullptr; }

  unsigned size() const { return used_ / kEntryBytes; }
  bool empty() const { return used_ == 0; }
  bool full() const { return used_ > kRingBytes - kEntryBytes; }
  void clear() { head_ = used_ = 0; }
  void push(const ToneEntry& e);
  ToneEntry pop();

 private:
  void put(unsigned at, uint8_t b) { ring_[at % kRingBytes] = b; }
  uint8_t get(unsigned at) const { return ring_[at % kRingBytes]; }

  uint8_t* ring_ = nullptr;
  unsigned head_ = 0;
  unsigned used_ = 0;
};

enum class WaitMode : uint8_t { Foreground, Background };

struct SoundState {
  ToneQueue queue;
  std::unique_ptr<uint8_t[]> storage;  // obtained by reset_sound, released by shutdown_sound
  uint16_t pending_counted = 0;
  uint16_t periods_left = 0;
  bool playback_active = false;
  uint8_t chain_phase = 0;
  WaitMode wait_mode = WaitMode::Foreground;
  // Counts the sound-clock interrupts at which the service was not busy. Should an audio
  // device need its sound while the script is late to its wait, the clock runs on
  // without it and a not-busy moment can pass unseen; the count lets the foreground wait
  // end on such a moment as it would have where interrupts come one at a time.
  uint32_t idle_moments = 0;
};

enum class Articulation : uint8_t { Normal, Legato, Staccato };

struct MusicState {
  uint8_t octave = 4;
  uint8_t default_length = 4;
  uint8_t tempo = 120;
  Articulation articulation = Articulation::Normal;
};

}  // namespace spk
