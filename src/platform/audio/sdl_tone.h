// Tone hardware on the computer's audio output (SDL2's audio subsystem): the audio
// callback is the sound clock. It counts time in exact integers (samples x 1193180
// against cycles x rate), runs the sound-clock handler at every period boundary while
// the fast clock is installed, and synthesises the square wave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/square_synth.h"
#include "platform/host/real_machine.h"
#include "platform/tone_hardware.h"

namespace spk {

class SdlTone : public ToneHardware {
 public:
  explicit SdlTone(RealMachine& machine);
  ~SdlTone() override;

  // Opens the device; false with the reason in error().
  bool open();
  void close();
  // Why there is no sound (empty while the device works).
  std::string error() const { return lost_reason_ ? std::string(lost_reason_) : error_; }
  unsigned rate() const { return rate_; }
  unsigned buffer_frames() const { return frames_; }
  std::string driver() const { return driver_; }

  void install_clock(std::function<void()> handler) override;
  void restore_clock() override;
  void prepare_tone() override;
  void set_divisor(uint16_t divisor) override;
  void speaker(bool on) override;

 private:
  static void callback(void* self, uint8_t* stream, int len);
  void fill(float* out, size_t n);
  // When an event happens: the period boundary being handled, or else the end of the
  // decided timeline.
  uint64_t event_time() const { return in_clock_ ? clock_now_ : horizon_; }

  RealMachine& machine_;
  uint32_t device_ = 0;
  bool sdl_started_ = false;
  unsigned rate_ = 48000;
  unsigned frames_ = 0;
  std::string driver_;
  std::string error_;                 // why the device could not be opened
  const char* lost_reason_ = nullptr;  // why it stopped during the run (set in the callback)
  std::unique_ptr<SquareSynth> synth_;
  // All in synthesiser units (cycles x rate), guarded by the machine's lock.
  uint64_t horizon_ = 0;        // the timeline is decided up to here
  bool clock_installed_ = false;
  uint64_t clock_anchor_ = 0;   // where the fast clock started
  uint64_t clock_periods_ = 0;  // periods run since
  uint64_t clock_now_ = 0;      // the time of the period boundary being handled
  bool in_clock_ = false;
  // A device that runs ahead of real time (one that lost its server and spins) is no
  // clock: the wall time at which the stream would have been level with it.
  uint64_t level_cycle_ = 0;
  bool started_ = false;
};

}  // namespace spk
