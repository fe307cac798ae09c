#include "platform/audio/sdl_tone.h"

#include <SDL.h>

#include <algorithm>

#include "platform/host/timing_log.h"

namespace spk {

SdlTone::SdlTone(RealMachine& machine) : machine_(machine) {
  machine_.on_external_lost([this]() -> uint64_t {
    if (!lost_reason_) lost_reason_ = "the audio device stopped during the run";
    if (!started_ || !clock_installed_) return 0;
    // The wall time of the stream's next period boundary.
    uint64_t boundary = clock_anchor_ + (clock_periods_ + 1) * 2048ull * rate_;
    return level_cycle_ + boundary / rate_;
  });
}

SdlTone::~SdlTone() { close(); }

bool SdlTone::open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = std::string("cannot start the audio subsystem: ") + SDL_GetError();
    return false;
  }
  sdl_started_ = true;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 256;
  want.callback = &SdlTone::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    error_ = std::string("cannot open an audio device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_started_ = false;
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  if (driver_ == "dummy" || driver_ == "disk") {
    // Not real time: the program's own timer keeps the clock instead.
    error_ = "no audio output (only SDL's " + driver_ + " driver)";
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_started_ = false;
    return false;
  }
  rate_ = static_cast<unsigned>(have.freq);
  frames_ = have.samples;
  synth_ = std::make_unique<SquareSynth>(rate_);
  horizon_ = static_cast<uint64_t>(SquareSynth::kLookahead) * SquareSynth::kUnitsPerSample;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlTone::close() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (sdl_started_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_started_ = false;
  }
}

void SdlTone::install_clock(std::function<void()> handler) {
  if (!device_ || machine_.external_lost()) {
    machine_.install_fast_clock(std::move(handler), false);
    return;
  }
  machine_.install_fast_clock(std::move(handler), true);
  clock_installed_ = true;
  clock_anchor_ = horizon_;
  clock_periods_ = 0;
}

void SdlTone::restore_clock() {
  clock_installed_ = false;
  machine_.remove_fast_clock();
}

void SdlTone::prepare_tone() {
  if (synth_) synth_->prepare(event_time());
}

void SdlTone::set_divisor(uint16_t divisor) {
  if (synth_) synth_->divisor(event_time(), divisor);
  if (in_clock_) timing::tone(machine_.cycle_ns(level_cycle_ + clock_now_ / rate_));
}

void SdlTone::speaker(bool on) {
  if (synth_) synth_->speaker(event_time(), on);
}

void SdlTone::callback(void* self, uint8_t* stream, int len) {
  static_cast<SdlTone*>(self)->fill(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
}

void SdlTone::fill(float* out, size_t n) {
  std::lock_guard<RealMachine> interrupts_off(machine_);
  if (machine_.external_lost()) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  // Where the stream stands against the monotonic clock: a healthy device is never more
  // than its buffer ahead; one that is half a second ahead is no real-time clock.
  uint64_t now = machine_.now_cycles();
  uint64_t stream = synth_->samples_rendered() * kTimerHz / rate_;
  if (!started_ || now > level_cycle_ + stream) {
    level_cycle_ = now - std::min(now, stream);
    started_ = true;
  }
  if (level_cycle_ + stream > now + kTimerHz / 2) {
    lost_reason_ = "the audio device stopped running in real time";
    machine_.take_over_external_clock();
    std::fill(out, out + n, 0.0f);
    return;
  }
  machine_.external_heartbeat();
  uint64_t new_horizon = (synth_->samples_rendered() + n + SquareSynth::kLookahead) * SquareSynth::kUnitsPerSample;
  const uint64_t period = 2048ull * rate_;
  while (clock_installed_ && machine_.fast_clock_installed() && !machine_.external_lost()) {
    uint64_t boundary = clock_anchor_ + (clock_periods_ + 1) * period;
    if (boundary >= new_horizon) break;
    ++clock_periods_;
    clock_now_ = boundary;
    in_clock_ = true;
    machine_.run_fast_clock();
    in_clock_ = false;
  }
  horizon_ = new_horizon;
  synth_->render(out, n);
}

}  // namespace spk
