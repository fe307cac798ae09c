/*
 * Plays sound through SDL2's audio subsystem. A successful open() leaves the device paused,
 * start() lets it run, and SDL's audio thread then pulls samples through the caller's Fill.
 * close() undoes only the steps that were taken, so failed opens and the destructor share it.
 */
#include <SDL.h>

#include "platform/audio/audio_device.h"

namespace spk {

namespace {

class SdlDevice : public AudioDevice {
 public:
  ~SdlDevice() override { close(); }

  bool open(unsigned rate, unsigned frames, Fill fill, void* self, Granted& granted, std::string& why) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = std::string("cannot start the audio subsystem: ") + SDL_GetError();
      return false;
    }
    started_ = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver ? driver : "";
    if (driver_ == "dummy" || driver_ == "disk") {
      // Not real time: the machine's own clock keeps the time instead. (No device is
      // opened: closing one of these at once can break the audio subsystem's heap.)
      why = "no audio output (only SDL's " + driver_ + " driver)";
      close();
      return false;
    }
    fill_ = fill;
    self_ = self;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(frames);
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    // SDL may change only the rate and buffer size, reported back in granted; it converts from
    // mono float itself, which the cast in callback() relies on.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
      // The error text is copied before close(), whose SDL calls could replace it.
      why = std::string("cannot open an audio device: ") + SDL_GetError();
      close();
      return false;
    }
    granted.rate = static_cast<unsigned>(have.freq);
    granted.frames = have.samples;
    return true;
  }

  void start() override { SDL_PauseAudioDevice(device_, 0); }

  bool playing() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING; }

  void close() override {
    if (device_) {
      // Waits for a running callback to finish, so the caller must not hold a lock that fill_
      // takes.
      SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
    if (started_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      started_ = false;
    }
  }

  std::string name() const override { return "SDL driver " + driver_; }

 private:
  static void callback(void* userdata, Uint8* stream, int len) {
    auto* d = static_cast<SdlDevice*>(userdata);
    // len counts bytes: 7680 bytes make 1920 mono samples.
    d->fill_(d->self_, reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
  }

  SDL_AudioDeviceID device_ = 0;
  bool started_ = false;
  std::string driver_;
  Fill fill_ = nullptr;
  void* self_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioDevice> make_sdl_device() { return std::make_unique<SdlDevice>(); }

}  // namespace spk
