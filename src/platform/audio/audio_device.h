// An audio output that pulls float32 mono samples from its own thread, one buffer at a
// time. The tone hardware on top of it (device_tone.h) decides what they are.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace spk {

class AudioDevice {
 public:
  // Called on the device's thread for the next n samples.
  using Fill = void (*)(void* self, float* out, size_t n);

  struct Granted {
    unsigned rate = 0;
    unsigned frames = 0;  // samples a buffer
    unsigned holds = 0;   // samples it keeps ahead of the listener, where it says
  };

  virtual ~AudioDevice() = default;
  // Opens the output for `rate` and `frames` a buffer (it may grant others) without
  // starting it; false with the reason in `why`.
  virtual bool open(unsigned rate, unsigned frames, Fill fill, void* self, Granted& granted, std::string& why) = 0;
  // From now on the device's thread calls fill.
  virtual void start() = 0;
  // Whether it still plays (asked from within fill).
  virtual bool playing() const = 0;
  // Stops the thread (no fill runs after it returns) and frees the output.
  virtual void close() = 0;
  // What it is, for the user ("PulseAudio", "SDL driver alsa").
  virtual std::string name() const = 0;
  // After a failed open: a server took the connection but did not answer in time (a
  // stopped one). Other ways to the same server would wait on it too.
  virtual bool unanswered() const { return false; }
  // Called on the device's thread when it has stopped playing (its server went away, or
  // it has not asked for sound for a while as this process ran).
  using Stopped = void (*)(void* self);
  // Before start(): whether the device tells of its own end through `stopped`; one that
  // does not is watched by its user.
  virtual bool tell_stop(Stopped stopped, void* self) {
    (void)stopped;
    (void)self;
    return false;
  }
  // After a failed open: the library of this output is not installed.
  virtual bool missing() const { return false; }
  // Asked from within fill: how many of the samples handed out before are still to be
  // heard (the server's reported latency, and what it is seen to hold beyond a report of
  // none); false where the device reports nothing.
  virtual bool queued_ahead(unsigned& samples) const {
    (void)samples;
    return false;
  }
};

// PulseAudio's protocol (also PipeWire's), on a main loop of its own; nullptr where the
// program is built without it.
std::unique_ptr<AudioDevice> make_pulse_device();
// Whatever SDL's audio subsystem finds; its library is loaded at the first open.
std::unique_ptr<AudioDevice> make_sdl_device();

}  // namespace spk
