// Tone hardware on the computer's audio output (audio_device.h: a PulseAudio server when
// there is one, else whatever SDL2's audio subsystem finds). The device's
// stream paces the machine's virtual time: each callback runs the clock as far as the
// device will need sound before it calls again, and the synthesiser renders the square
// wave of what the clock decided into a ring that the callback hands out. Positions are
// exact integers (samples x 1193180 against cycles x rate).
//
// When the device goes away (its server stops, it stops calling back) the machine's
// monotonic clock keeps the show's time and a keeper thread reopens the device with
// back-off. The synthesiser goes on through the gap without being heard, so the sound
// after it is the show's sound, on the old sample grid.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/host/real_machine.h"
#include "platform/tone_hardware.h"
#include "synth/square_synth.h"
#include "synth/volume.h"

namespace spk {

class DeviceTone : public ToneHardware, private RealMachine::Stream {
 public:
  // The device buffer. 20 ms still let a loaded 2-core machine (four shows and two
  // busy processes) miss the device now and then; 40 ms held.
  static constexpr unsigned kBufferMs = 40;

  // The way the sound goes: decided at the first open.
  enum class Route { Any, Pulse, Sdl };

  explicit DeviceTone(RealMachine& machine);
  ~DeviceTone() override;

  // Opens the device and lets it pace the machine; false with the reason in error().
  bool open();
  void close();
  // Why there is no sound at the end (empty while the device works).
  std::string error() const;
  // The device took the show's sound slower than real time until the show was held too
  // far behind its time: the rest ran silently by the monotonic clock.
  bool too_slow() const {
    std::lock_guard<RealMachine> g(machine_);
    return too_slow_;
  }
  // After a failed open: the way to be taken needs a library that is not installed
  // (error() names it).
  bool library_missing() const { return library_missing_; }
  unsigned rate() const {
    std::lock_guard<RealMachine> g(machine_);
    return rate_;
  }
  unsigned buffer_frames() const {
    std::lock_guard<RealMachine> g(machine_);
    return frames_;
  }
  // What plays the sound ("PulseAudio", "SDL driver alsa").
  std::string output_name() const { return output_name_; }
  // The sound at `percent` of full scale (before the device opens).
  void set_volume(unsigned percent) { gain_ = volume_gain(percent); }

  void install_clock(ClockHandler handler) override { machine_.install_fast_clock(std::move(handler)); }
  void restore_clock() override { machine_.remove_fast_clock(); }
  void prepare_tone() override;
  void set_divisor(uint16_t divisor) override;
  void speaker(bool on) override;

 private:
  // RealMachine::Stream, lock held.
  void advanced(uint64_t now) override;
  RealMachine::Clock::time_point heard_at(uint64_t cycle) override;
  uint64_t horizon() override;
  uint64_t lead() override;
  uint64_t handed() override { return cycle_of(consumed_); }

  static void fill_from_device(void* self, float* out, size_t n);
  static void device_stopped(void* self);
  void fill(float* out, size_t n);
  // Whether the device has asked for nothing for longer than it held (lock held).
  bool ran_dry(RealMachine::Clock::time_point now) const;
  // Whether this process was stopped between the device's last call and `now`.
  bool stood_still_since_last_call(RealMachine::Clock::time_point now) const;
  // Whether the show, held back by the device as it took `sound` samples `since` its last
  // call (while this process ran), is still within kTooSlow of its time.
  bool keeps_up(RealMachine::Clock::duration since, size_t sound);
  // Whether the next n samples may be the show's sound by real time (after the device
  // ran dry, not before it asks at real time's pace again).
  bool real_time_allows(RealMachine::Clock::time_point now, size_t n, bool dry);
  // Lets the script reach its wait, up to `until`, so that n samples are rendered.
  void wait_for_script(std::unique_lock<RealMachine>& lk, RealMachine::Clock::time_point until, size_t n);
  RealMachine::Clock::duration duration_of(uint64_t samples) const;
  // The device's side, without the machine's lock.
  bool open_device(std::string& why, unsigned& rate, unsigned& frames);
  void close_device();
  // Starts the device's thread; false when no thread can be made.
  bool start_device();
  // With the lock held: a stream from the machine's present moment (a reopened one goes
  // on with the synthesiser's state).
  void start_stream(unsigned rate, unsigned frames);
  uint64_t decided_before(uint64_t now) const;
  void render_to(uint64_t decided);
  // While no stream plays: renders (into nothing) up to what is decided.
  void render_unheard();
  void lose(const char* why);
  void keep();

  uint64_t sample_of(uint64_t cycle) const;
  uint64_t cycle_of(uint64_t sample) const;
  uint64_t units_now() const;

  RealMachine& machine_;
  std::unique_ptr<AudioDevice> device_;
  Route route_ = Route::Any;  // written by whichever thread opens, before the device runs
  unsigned rate_ = 48000;
  unsigned frames_ = 0;
  std::string output_name_;
  unsigned device_holds_ = 0;  // what the device keeps ahead of the listener (0: unknown)
  std::string error_;                 // why the device could not be opened
  bool library_missing_ = false;      // of the last way tried, by whichever thread opens
  // The device tells when it stops (else the keeper watches its callbacks); written by
  // whichever thread opens, before the device runs.
  bool device_tells_stop_ = false;
  const char* lost_reason_ = nullptr;  // why it went away during the run

  // Guarded by the machine's lock.
  bool playing_ = false;      // the stream paces the machine
  bool closing_ = false;
  bool lost_at_close_ = false;
  bool speaker_on_ = false;
  std::unique_ptr<SquareSynth> synth_;
  uint64_t base_units_ = 0;   // the machine's time (cycles x rate) at the stream's sample 0
  uint64_t rendered_ = 0;     // samples rendered into the ring
  uint64_t consumed_ = 0;     // samples handed to the device
  std::vector<float> ring_;
  float gain_ = 1.0f;  // on the samples as the device takes them
  RealMachine::Clock::time_point last_callback_;
  double budget_ = 0;  // samples of sound the device may take now
  bool refused_ = false;
  bool asked_ = false;  // the device has called since the stream started
  RealMachine::Clock::duration held_{};  // how far the device has held the show back
  RealMachine::Clock::time_point watched_at_;  // the keeper's last wake-up,
  RealMachine::Clock::time_point resumed_at_;  // and its last after a stop of this process
  bool too_slow_ = false;
  RealMachine::Clock::time_point budget_at_;
  uint64_t heard_ref_sample_ = 0;  // the first sample of the last buffer handed out,
  RealMachine::Clock::time_point heard_ref_wall_;  // and when the listener hears it
  bool fill_waiting_ = false;
  std::condition_variable_any fill_cv_;

  std::condition_variable_any keeper_cv_;
  std::thread keeper_;
};

}  // namespace spk
