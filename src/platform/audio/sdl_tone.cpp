#include "platform/audio/sdl_tone.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace spk {

namespace {

constexpr size_t kRingSamples = 1 << 14;
// A device that has not called back for this long while the process ran has stopped.
constexpr auto kSilentDevice = std::chrono::milliseconds(500);
constexpr auto kWatch = std::chrono::milliseconds(100);
// Back-off of the attempts to open the device again: a server that comes back is heard
// again within about half a second.
constexpr auto kFirstRetry = std::chrono::milliseconds(50);
constexpr auto kLastRetry = std::chrono::milliseconds(400);

}  // namespace

SdlTone::SdlTone(RealMachine& machine) : machine_(machine) {}

SdlTone::~SdlTone() { close(); }

std::string SdlTone::error() const {
  std::lock_guard<RealMachine> g(machine_);
  if (!error_.empty()) return error_;
  // Lost and not back (when closed: at the end of the run).
  bool lost = closing_ ? lost_at_close_ : !playing_;
  if (lost && lost_reason_) return lost_reason_;
  return "";
}

bool SdlTone::open_device(std::string& why, unsigned& rate, unsigned& frames) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = std::string("cannot start the audio subsystem: ") + SDL_GetError();
    return false;
  }
  sdl_started_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  if (driver_ == "dummy" || driver_ == "disk") {
    // Not real time: the machine's own clock keeps the time instead. (No device is
    // opened: closing one of these at once can break the audio subsystem's heap.)
    why = "no audio output (only SDL's " + driver_ + " driver)";
    close_device();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(want.freq * kBufferMs / 1000);
  want.callback = &SdlTone::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    why = std::string("cannot open an audio device: ") + SDL_GetError();
    close_device();
    return false;
  }
  rate = static_cast<unsigned>(have.freq);
  frames = have.samples;
  return true;
}

void SdlTone::close_device() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (sdl_started_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_started_ = false;
  }
}

bool SdlTone::open() {
  unsigned rate, frames;
  if (!open_device(error_, rate, frames)) return false;
  {
    std::lock_guard<RealMachine> g(machine_);
    start_stream(rate, frames);
  }
  SDL_PauseAudioDevice(device_, 0);
  keeper_ = std::thread([this] { keep(); });
  return true;
}

void SdlTone::close() {
  {
    std::lock_guard<RealMachine> g(machine_);
    if (!closing_) lost_at_close_ = !playing_;
    closing_ = true;
    if (playing_) {
      playing_ = false;
      machine_.attach_stream(nullptr);
    }
  }
  keeper_cv_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  close_device();
}

void SdlTone::start_stream(unsigned rate, unsigned frames) {
  rate_ = rate;
  frames_ = frames;
  synth_ = std::make_unique<SquareSynth>(rate_);
  ring_.assign(kRingSamples, 0.0f);
  // On the sample grid of the machine's time, so a reopened stream's samples fall where
  // the first stream's would have.
  const uint64_t sample = SquareSynth::kUnitsPerSample;
  base_units_ = (machine_.now_cycles() * rate_ + sample - 1) / sample * sample;
  rendered_ = consumed_ = 0;
  // A tone that was sounding is not picked up in the middle: the next one starts the chip.
  if (speaker_on_) synth_->speaker(0, true);
  last_callback_ = RealMachine::Clock::now();
  playing_ = true;
  machine_.attach_stream(this);
}

void SdlTone::lose(const char* why) {
  if (!playing_) return;
  playing_ = false;
  if (!lost_reason_) lost_reason_ = why;
  machine_.attach_stream(nullptr);
  keeper_cv_.notify_all();
}

void SdlTone::keep() {
  std::unique_lock<RealMachine> lk(machine_);
  auto retry = kFirstRetry;
  while (!closing_) {
    if (playing_) {
      auto before = RealMachine::Clock::now();
      keeper_cv_.wait_for(lk, kWatch);
      auto after = RealMachine::Clock::now();
      if (closing_ || !playing_) continue;
      // A watch that overslept means this process was stopped: the device gets its time.
      if (after - before > 3 * kWatch)
        last_callback_ = after;
      else if (after - last_callback_ > kSilentDevice)
        lose("the audio device stopped during the run");
      continue;
    }
    // Gone: close it and open it again, quietly, with back-off.
    lk.unlock();
    close_device();
    std::string why;
    unsigned rate = 0, frames = 0;
    bool ok = open_device(why, rate, frames);
    lk.lock();
    if (closing_) break;
    if (ok) {
      start_stream(rate, frames);
      ++reopened_;
      retry = kFirstRetry;
      lk.unlock();
      SDL_PauseAudioDevice(device_, 0);
      lk.lock();
      continue;
    }
    keeper_cv_.wait_for(lk, retry);
    retry = std::min(retry * 2, std::chrono::duration_cast<decltype(retry)>(kLastRetry));
  }
}

uint64_t SdlTone::units_now() const {
  uint64_t u = machine_.now_cycles() * rate_;
  return u > base_units_ ? u - base_units_ : 0;
}

uint64_t SdlTone::sample_of(uint64_t cycle) const {
  uint64_t u = cycle * rate_;
  return u > base_units_ ? (u - base_units_) / SquareSynth::kUnitsPerSample : 0;
}

uint64_t SdlTone::cycle_of(uint64_t sample) const {
  return (sample * SquareSynth::kUnitsPerSample + base_units_ + rate_ - 1) / rate_;
}

void SdlTone::prepare_tone() {
  if (playing_) synth_->prepare(units_now());
}

void SdlTone::set_divisor(uint16_t divisor) {
  if (playing_) synth_->divisor(units_now(), divisor);
}

void SdlTone::speaker(bool on) {
  speaker_on_ = on;
  if (playing_) synth_->speaker(units_now(), on);
}

void SdlTone::advanced(uint64_t now) {
  // Everything up to the synthesiser's lookahead before `now` is decided.
  uint64_t decided = sample_of(now);
  decided = decided > static_cast<uint64_t>(SquareSynth::kLookahead) ? decided - SquareSynth::kLookahead : 0;
  decided = std::min(decided, consumed_ + kRingSamples);
  while (rendered_ < decided) {
    size_t at = static_cast<size_t>(rendered_ % kRingSamples);
    size_t n = static_cast<size_t>(std::min<uint64_t>(decided - rendered_, kRingSamples - at));
    synth_->render(ring_.data() + at, n);
    rendered_ += n;
  }
}

bool SdlTone::heard(uint64_t cycle) {
  // A buffer handed to the device sounds while the device plays the one before it out.
  return !playing_ || consumed_ >= sample_of(cycle) + frames_;
}

uint64_t SdlTone::horizon() {
  // This buffer and the next one, and the synthesiser's lookahead past them.
  return cycle_of(consumed_ + 2 * uint64_t{frames_} + SquareSynth::kLookahead + 1);
}

void SdlTone::callback(void* self, uint8_t* stream, int len) {
  static_cast<SdlTone*>(self)->fill(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
}

void SdlTone::fill(float* out, size_t n) {
  std::lock_guard<RealMachine> interrupts_off(machine_);
  if (!playing_ || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
    lose("the audio device stopped during the run");
    std::fill(out, out + n, 0.0f);
    return;
  }
  last_callback_ = RealMachine::Clock::now();
  machine_.advance(horizon(), false);
  if (rendered_ < consumed_ + n) {
    // The script has not reached its wait in time: the device gets its sound anyway.
    machine_.advance(cycle_of(consumed_ + n + SquareSynth::kLookahead + 1), true);
  }
  for (size_t i = 0; i < n; ++i) out[i] = ring_[static_cast<size_t>((consumed_ + i) % kRingSamples)];
  consumed_ += n;
  machine_.stream_progressed();
}

}  // namespace spk
