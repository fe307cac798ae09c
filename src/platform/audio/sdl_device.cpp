// SDL's audio subsystem, loaded when this way is first taken: the program's own
// PulseAudio stream is the usual way, and SDL brings the libraries of every display and
// codec it supports with it, so it is not linked.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/audio/audio_device.h"

namespace spk {

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// The entry points used here, found in the library once; kept for the rest of the
// process (SDL's threads may outlive a device).
struct SdlApi {
  decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
  decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
  decltype(&SDL_GetError) get_error = nullptr;
  decltype(&SDL_GetCurrentAudioDriver) current_audio_driver = nullptr;
  decltype(&SDL_OpenAudioDevice) open_audio_device = nullptr;
  decltype(&SDL_PauseAudioDevice) pause_audio_device = nullptr;
  decltype(&SDL_GetAudioDeviceStatus) audio_device_status = nullptr;
  decltype(&SDL_CloseAudioDevice) close_audio_device = nullptr;
  decltype(&SDL_TLSCleanup) tls_cleanup = nullptr;  // not in every version: may stay null
  std::string missing;  // why it cannot be used; empty when loaded
};

template <typename F>
bool find(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

SdlApi load_sdl() {
  SdlApi api;
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    api.missing = std::string(kSdlLibrary) + " is not installed (" + (error ? error : "not found") + ")";
    return api;
  }
  bool all = find(library, "SDL_InitSubSystem", api.init_subsystem) &&
             find(library, "SDL_QuitSubSystem", api.quit_subsystem) && find(library, "SDL_GetError", api.get_error) &&
             find(library, "SDL_GetCurrentAudioDriver", api.current_audio_driver) &&
             find(library, "SDL_OpenAudioDevice", api.open_audio_device) &&
             find(library, "SDL_PauseAudioDevice", api.pause_audio_device) &&
             find(library, "SDL_GetAudioDeviceStatus", api.audio_device_status) &&
             find(library, "SDL_CloseAudioDevice", api.close_audio_device);
  find(library, "SDL_TLSCleanup", api.tls_cleanup);
  if (!all) api.missing = std::string(kSdlLibrary) + " lacks the audio functions this program needs";
  return api;
}

const SdlApi& sdl() {
  static const SdlApi api = load_sdl();
  return api;
}

// SDL's audio layer waits without a bound on a server that takes the connection and
// never answers (a stopped one): its start and open run on a thread of their own, and
// one that has not finished within this long is left to itself.
constexpr auto kOpenLimit = std::chrono::milliseconds(1000);
// Set once an open was left unfinished: SDL is never called again in this process, since
// that open may still be inside it.
std::atomic<bool> g_left_unfinished{false};

// What the opening thread found. Shared with it, so that it may outlive a device that
// stopped waiting for it.
struct Opening {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  bool started = false;  // the audio subsystem
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec have{};
  std::string driver;
  std::string why;
};

class SdlDevice : public AudioDevice {
 public:
  ~SdlDevice() override { close(); }

  bool open(unsigned rate, unsigned frames, Fill fill, void* self, Granted& granted, std::string& why) override {
    if (!sdl().missing.empty()) {
      why = "SDL's audio layer cannot be used: " + sdl().missing;
      missing_ = true;
      return false;
    }
    fill_ = fill;
    self_ = self;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(frames);
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    std::shared_ptr<Opening> opening;
    if (!open_in_time(want, opening, why)) return false;
    started_ = opening->started;
    device_ = opening->device;
    driver_ = opening->driver;
    if (device_ == 0) {
      why = opening->why;
      close();
      return false;
    }
    granted.rate = static_cast<unsigned>(opening->have.freq);
    granted.frames = opening->have.samples;
    return true;
  }

  void start() override { sdl().pause_audio_device(device_, 0); }

  bool playing() const override { return sdl().audio_device_status(device_) == SDL_AUDIO_PLAYING; }

  void close() override {
    if (device_) {
      sdl().close_audio_device(device_);
      device_ = 0;
    }
    if (started_) {
      sdl().quit_subsystem(SDL_INIT_AUDIO);
      started_ = false;
    }
  }

  std::string name() const override { return "SDL driver " + driver_; }
  bool missing() const override { return missing_; }
  bool unanswered() const override { return unanswered_; }

 private:
  // Starts the audio subsystem and opens a device on a thread of its own; false when
  // that thread cannot be made or has not finished within the limit.
  bool open_in_time(const SDL_AudioSpec& want, std::shared_ptr<Opening>& opening, std::string& why) {
    if (g_left_unfinished) {
      why = "SDL's audio layer did not answer before";
      unanswered_ = true;
      return false;
    }
    opening = std::make_shared<Opening>();
    try {
      std::thread([opening, want] { open_sdl(*opening, want); }).detach();
    } catch (const std::system_error&) {
      why = "cannot start a thread to open SDL's audio layer";
      return false;
    }
    std::unique_lock<std::mutex> lk(opening->mutex);
    if (opening->finished_cv.wait_for(lk, kOpenLimit, [&] { return opening->finished; })) return true;
    g_left_unfinished = true;
    unanswered_ = true;
    why = "SDL's audio layer did not answer within a second";
    return false;
  }

  static void open_sdl(Opening& o, SDL_AudioSpec want) {
    SDL_AudioDeviceID device = 0;
    std::string why, driver;
    SDL_AudioSpec have{};
    bool started = sdl().init_subsystem(SDL_INIT_AUDIO) == 0;
    if (!started) {
      why = std::string("cannot start the audio subsystem: ") + sdl().get_error();
    } else {
      const char* name = sdl().current_audio_driver();
      driver = name ? name : "";
      if (driver == "dummy" || driver == "disk") {
        // Not real time: the machine's own clock keeps the time instead. (No device is
        // opened: closing one of these at once can break the audio subsystem's heap.)
        why = "no audio output (only SDL's " + driver + " driver)";
      } else {
        device = sdl().open_audio_device(nullptr, 0, &want, &have,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device == 0) why = std::string("cannot open an audio device: ") + sdl().get_error();
      }
    }
    std::lock_guard<std::mutex> g(o.mutex);
    o.started = started;
    o.device = device;
    o.have = have;
    o.driver = driver;
    o.why = why;
    o.finished = true;
    o.finished_cv.notify_all();
    // What SDL keeps for this thread (its error text) goes with it.
    if (sdl().tls_cleanup) sdl().tls_cleanup();
  }

  static void callback(void* userdata, Uint8* stream, int len) {
    auto* d = static_cast<SdlDevice*>(userdata);
    // len counts bytes: 7680 bytes make 1920 mono samples.
    d->fill_(d->self_, reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
  }

  SDL_AudioDeviceID device_ = 0;
  bool started_ = false;
  bool missing_ = false;
  bool unanswered_ = false;
  std::string driver_;
  Fill fill_ = nullptr;
  void* self_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioDevice> make_sdl_device() { return std::make_unique<SdlDevice>(); }

}  // namespace spk
