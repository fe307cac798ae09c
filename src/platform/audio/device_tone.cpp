#include "platform/audio/device_tone.h"

#include <cstdlib>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/audio/audio_choice.h"

namespace spk {

namespace {

constexpr size_t kRingSamples = 1 << 14;
// The device buffers the waiting script runs the clock ahead of the device.
constexpr unsigned kLeadBuffers = 6;
// A device that has not called back for this long while the process ran has stopped.
constexpr auto kSilentDevice = std::chrono::milliseconds(500);
// The keeper wakes this often while a stream plays, so that a stop of this process is
// known (and, for a device that does not tell its stop, its silence).
constexpr auto kWatch = std::chrono::milliseconds(250);
// A watch this much longer than asked for means this process was stopped; shorter than
// kSilentDevice, so that no stop is taken for a device that went away.
constexpr auto kOverslept = kWatch + std::chrono::milliseconds(100);
// Back-off of the attempts to open the device again: a server that comes back is heard
// again within about half a second.
constexpr auto kFirstRetry = std::chrono::milliseconds(50);
constexpr auto kLastRetry = std::chrono::milliseconds(400);
// The show's sound a device may take ahead of real time, in buffers (the two a stream
// asks for at its start or after a stop, and the odd request that rounds them up), and
// how fast that allowance comes back: a little faster than real time, so that a device
// clock running fast never meets it. A refused device asks at real time's pace again
// when it calls at least this share of a buffer's time after its last call (a request
// comes in pieces of up to a buffer, the last one short, all at once).
constexpr double kBudgetBuffers = 2.5;
constexpr double kBudgetRefill = 1.02;
constexpr double kPaceAgain = 0.8;
// A device that asked for nothing for this long past what it held has run dry: its server
// stood still (or this process did). A server that stood still catches up on the time it
// lost at once when it goes on, so the device is answered with silence until it asks at
// real time's pace again: the sound goes on after one gap, and not in pieces among the
// catching up. Longer than an answer a loaded machine is late with.
constexpr auto kStoodStill = std::chrono::milliseconds(200);
// A show held back this far behind its time by a device that takes its sound slower than
// real time (a server that cannot keep up, or stands still again and again) goes on by
// the monotonic clock without it. More than a server that stood still once holds it.
constexpr auto kTooSlow = std::chrono::seconds(3);
constexpr const char* kNoThread = "cannot start a thread for the audio output";

}  // namespace

DeviceTone::DeviceTone(RealMachine& machine) : machine_(machine) {}

DeviceTone::~DeviceTone() { close(); }

std::string DeviceTone::error() const {
  std::lock_guard<RealMachine> g(machine_);
  if (!error_.empty()) return error_;
  // Lost and not back (when closed: at the end of the run).
  bool lost = closing_ ? lost_at_close_ : !playing_;
  if (lost && lost_reason_) return lost_reason_;
  return "";
}

namespace {

// The outputs to try, in order: PulseAudio's own protocol first, unless the user named
// another SDL driver or asked for SDL (SPEAKERTEST_AUDIO=sdl). A device that went away is
// opened again the way it was first opened.
std::vector<std::pair<DeviceTone::Route, std::unique_ptr<AudioDevice>>> candidates(DeviceTone::Route route) {
  using Route = DeviceTone::Route;
  std::vector<std::pair<Route, std::unique_ptr<AudioDevice>>> out;
  const char* sdl_driver = std::getenv("SDL_AUDIODRIVER");
  bool pulse_allowed = (!sdl_driver || !*sdl_driver || std::string(sdl_driver) == "pulseaudio") &&
                       audio_choice() != AudioChoice::Sdl;
  if (pulse_allowed && route != Route::Sdl)
    if (auto pulse = make_pulse_device()) out.emplace_back(Route::Pulse, std::move(pulse));
  if (route != Route::Pulse) out.emplace_back(Route::Sdl, make_sdl_device());
  return out;
}

}  // namespace

bool DeviceTone::open_device(std::string& why, unsigned& rate, unsigned& frames) {
  for (auto& [route, device] : candidates(route_)) {
    AudioDevice::Granted granted;
    why.clear();
    if (device->open(48000, 48000 * kBufferMs / 1000, &DeviceTone::fill_from_device, this, granted, why)) {
      rate = granted.rate;
      frames = granted.frames;
      device_holds_ = granted.holds;
      output_name_ = device->name();
      device_tells_stop_ = device->tell_stop(&DeviceTone::device_stopped, this);
      device_ = std::move(device);
      route_ = route;
      return true;
    }
    library_missing_ = device->missing();
    // A server that does not answer would hold up every other way to it (an SDL driver
    // waits on it without a bound): no sound then.
    if (device->unanswered()) return false;
  }
  return false;
}

void DeviceTone::close_device() {
  if (device_) {
    device_->close();
    device_.reset();
  }
}

bool DeviceTone::open() {
  unsigned rate, frames;
  if (!open_device(error_, rate, frames)) return false;
  {
    std::lock_guard<RealMachine> g(machine_);
    start_stream(rate, frames);
  }
  bool started = start_device();
  if (started) {
    try {
      keeper_ = std::thread([this] { keep(); });
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (started) return true;
  // No thread for the sound (the process may make no more): the show runs silently.
  {
    std::lock_guard<RealMachine> g(machine_);
    playing_ = false;
    machine_.attach_stream(nullptr);
  }
  close_device();
  error_ = kNoThread;
  return false;
}

bool DeviceTone::start_device() {
  try {
    device_->start();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void DeviceTone::close() {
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

void DeviceTone::start_stream(unsigned rate, unsigned frames) {
  frames_ = frames;
  if (synth_ && synth_->rate() == rate) {
    // Reopened: the synthesiser went on through the gap, unheard; the new stream starts
    // with its next sample, on the same grid.
    render_unheard();
  } else {
    rate_ = rate;
    synth_ = std::make_unique<SquareSynth>(rate_);
    ring_.assign(kRingSamples, 0.0f);
    // On the sample grid of the machine's time.
    const uint64_t sample = SquareSynth::kUnitsPerSample;
    base_units_ = (machine_.now_cycles() * rate_ + sample - 1) / sample * sample;
    rendered_ = consumed_ = 0;
    // At another rate a tone that was sounding is not picked up in the middle: the next
    // one starts the chip.
    if (speaker_on_) synth_->speaker(0, true);
  }
  last_callback_ = budget_at_ = heard_ref_wall_ = watched_at_ = RealMachine::Clock::now();
  budget_ = std::max(kBudgetBuffers * frames_, device_holds_ + 0.5 * frames_);
  refused_ = asked_ = false;
  held_ = {};
  heard_ref_sample_ = consumed_;
  playing_ = true;
  machine_.attach_stream(this);
}

void DeviceTone::lose(const char* why) {
  if (!playing_) return;
  playing_ = false;
  if (!lost_reason_) lost_reason_ = why;
  machine_.attach_stream(nullptr);
  keeper_cv_.notify_all();
}

void DeviceTone::keep() {
  std::unique_lock<RealMachine> lk(machine_);
  auto retry = kFirstRetry;
  while (!closing_) {
    if (playing_) {
      auto before = RealMachine::Clock::now();
      keeper_cv_.wait_for(lk, kWatch);
      auto after = RealMachine::Clock::now();
      if (closing_ || !playing_) continue;
      watched_at_ = after;
      // A watch that overslept means this process was stopped: the device gets its time.
      if (after - before > kOverslept)
        resumed_at_ = last_callback_ = after;
      else if (!device_tells_stop_ && (after - last_callback_ > kSilentDevice || !device_->playing()))
        lose("the audio device stopped during the run");
      continue;
    }
    // Gone: close it and open it again, quietly, with back-off; one too slow for the show
    // stays closed.
    bool again = !too_slow_;
    lk.unlock();
    close_device();
    if (!again) {
      lk.lock();
      while (!closing_) keeper_cv_.wait(lk);
      break;
    }
    std::string why;
    unsigned rate = 0, frames = 0;
    bool ok = open_device(why, rate, frames);
    lk.lock();
    if (closing_) break;
    if (ok) {
      start_stream(rate, frames);
      retry = kFirstRetry;
      lk.unlock();
      bool started = start_device();
      lk.lock();
      if (!started) lose(kNoThread);
      continue;
    }
    keeper_cv_.wait_for(lk, retry);
    retry = std::min(retry * 2, std::chrono::duration_cast<decltype(retry)>(kLastRetry));
  }
}

uint64_t DeviceTone::units_now() const {
  uint64_t u = machine_.now_cycles() * rate_;
  return u > base_units_ ? u - base_units_ : 0;
}

uint64_t DeviceTone::sample_of(uint64_t cycle) const {
  uint64_t u = cycle * rate_;
  return u > base_units_ ? (u - base_units_) / SquareSynth::kUnitsPerSample : 0;
}

uint64_t DeviceTone::cycle_of(uint64_t sample) const {
  return (sample * SquareSynth::kUnitsPerSample + base_units_ + rate_ - 1) / rate_;
}

// The synthesiser hears of every change, also while no stream plays (it renders the
// gap into nothing then), so that its state after a gap is the state the sound has.
void DeviceTone::prepare_tone() {
  if (!synth_) return;
  render_unheard();
  synth_->prepare(units_now());
}

void DeviceTone::set_divisor(uint16_t divisor) {
  if (!synth_) return;
  render_unheard();
  synth_->divisor(units_now(), divisor);
}

void DeviceTone::speaker(bool on) {
  speaker_on_ = on;
  if (!synth_) return;
  render_unheard();
  synth_->speaker(units_now(), on);
}

uint64_t DeviceTone::decided_before(uint64_t now) const {
  // Everything up to the synthesiser's lookahead before `now` is decided.
  uint64_t decided = sample_of(now);
  return decided > static_cast<uint64_t>(SquareSynth::kLookahead) ? decided - SquareSynth::kLookahead : 0;
}

void DeviceTone::render_unheard() {
  if (playing_) return;
  render_to(decided_before(machine_.now_cycles()));
  consumed_ = rendered_;
}

void DeviceTone::advanced(uint64_t now) {
  render_to(std::min(decided_before(now), consumed_ + kRingSamples));
  if (fill_waiting_) fill_cv_.notify_all();
}

void DeviceTone::render_to(uint64_t decided) {
  while (rendered_ < decided) {
    size_t at = static_cast<size_t>(rendered_ % kRingSamples);
    size_t n = static_cast<size_t>(std::min<uint64_t>(decided - rendered_, kRingSamples - at));
    synth_->render(ring_.data() + at, n);
    rendered_ += n;
  }
}

RealMachine::Clock::time_point DeviceTone::heard_at(uint64_t cycle) {
  if (!playing_) return {};
  // From the last buffer handed out, whose first sample the listener hears after what the
  // device held before it.
  int64_t after = static_cast<int64_t>(sample_of(cycle)) - static_cast<int64_t>(heard_ref_sample_);
  return heard_ref_wall_ + std::chrono::nanoseconds(after * 1000000000 / static_cast<int64_t>(rate_));
}

uint64_t DeviceTone::lead() {
  // A few buffers past the device's need, within the ring: the script then wakes once in
  // several of the device's calls instead of at each one.
  const uint64_t kept = frames_ + 2 * uint64_t{SquareSynth::kLookahead};
  uint64_t ahead = std::min<uint64_t>(uint64_t{kLeadBuffers} * frames_, kRingSamples > kept ? kRingSamples - kept : 0);
  return std::max(horizon(), cycle_of(consumed_ + ahead + SquareSynth::kLookahead + 1));
}

uint64_t DeviceTone::horizon() {
  // This buffer and the next one, and the synthesiser's lookahead past them.
  return cycle_of(consumed_ + 2 * uint64_t{frames_} + SquareSynth::kLookahead + 1);
}

void DeviceTone::fill_from_device(void* self, float* out, size_t n) { static_cast<DeviceTone*>(self)->fill(out, n); }

bool DeviceTone::ran_dry(RealMachine::Clock::time_point now) const {
  return asked_ && now - budget_at_ > duration_of(std::max(device_holds_, 2 * frames_)) + kStoodStill;
}

bool DeviceTone::real_time_allows(RealMachine::Clock::time_point now, size_t n, bool dry) {
  // A device that keeps much sound ahead (a large latency) fills up to it at once.
  double cap = std::max({kBudgetBuffers * frames_, static_cast<double>(n), device_holds_ + 0.5 * frames_});
  double elapsed = std::chrono::duration<double>(now - budget_at_).count();
  // Once refused, the device gets sound again only when it asks at real time's pace
  // again, a buffer's time after its last call (its catching up is over), so that what
  // it skips is one gap, not crumbs.
  if (dry) {
    refused_ = true;
  } else if (refused_ && elapsed * rate_ >= kPaceAgain * frames_) {
    refused_ = false;
    budget_ = cap;
  }
  asked_ = true;
  budget_ = std::min(cap, budget_ + elapsed * rate_ * kBudgetRefill);
  budget_at_ = now;
  if (refused_ || budget_ < static_cast<double>(n)) {
    refused_ = true;
    return false;
  }
  budget_ -= static_cast<double>(n);
  return true;
}

bool DeviceTone::stood_still_since_last_call(RealMachine::Clock::time_point now) const {
  // The keeper wakes every kWatch while this process runs: it overslept since the device's
  // last call, or has not woken for longer than it sleeps (this call came first after the
  // stop).
  return resumed_at_ > budget_at_ || now - watched_at_ > kOverslept;
}

bool DeviceTone::keeps_up(RealMachine::Clock::duration since, size_t sound) {
  held_ += since - duration_of(sound);
  return held_ <= kTooSlow;
}

void DeviceTone::wait_for_script(std::unique_lock<RealMachine>& lk, RealMachine::Clock::time_point until,
                                 size_t n) {
  while (rendered_ < consumed_ + n && playing_ && RealMachine::Clock::now() < until) {
    fill_waiting_ = true;
    fill_cv_.wait_until(lk, until);
  }
  fill_waiting_ = false;
}

void DeviceTone::device_stopped(void* self) {
  auto* d = static_cast<DeviceTone*>(self);
  std::lock_guard<RealMachine> interrupts_off(d->machine_);
  d->lose("the audio device stopped during the run");
}

void DeviceTone::fill(float* out, size_t n) {
  std::unique_lock<RealMachine> interrupts_off(machine_);
  if (!playing_ || !device_->playing()) {
    lose("the audio device stopped during the run");
    std::fill(out, out + n, 0.0f);
    return;
  }
  auto now = RealMachine::Clock::now();
  // The show is held back by the time between the device's calls less the sound it takes;
  // a gap in which this process stood still is a stop of its own, which holds the show by
  // its length whatever the device does.
  auto since = asked_ && !stood_still_since_last_call(now) ? now - budget_at_ : RealMachine::Clock::duration::zero();
  bool dry = ran_dry(now);
  // A device that takes sound faster than real time (one catching up after its server
  // stood still) gets silence for what real time does not allow: the show is not hurried.
  size_t sound = real_time_allows(now, n, dry) ? n : 0;
  if (!keeps_up(since, sound)) {
    too_slow_ = true;
    lose("the sound server is too slow for the show");
    std::fill(out, out + n, 0.0f);
    return;
  }
  last_callback_ = now;
  // What the device still holds before this buffer; taken for one buffer where it tells
  // nothing.
  unsigned ahead = frames_;
  device_->queued_ahead(ahead);
  machine_.advance(horizon(), false);
  // The script gets time to reach its wait while the device has sound enough before
  // this buffer (a large latency is slack); only then does the clock run on without it.
  if (ahead > frames_) wait_for_script(interrupts_off, now + duration_of(ahead - frames_), sound);
  if (rendered_ < consumed_ + sound) machine_.advance(cycle_of(consumed_ + sound + SquareSynth::kLookahead + 1), true);
  for (size_t done = 0; done < sound;) {
    size_t at = static_cast<size_t>((consumed_ + done) % kRingSamples);
    size_t run = std::min(sound - done, kRingSamples - at);
    std::copy_n(ring_.data() + at, run, out + done);
    done += run;
  }
  std::fill(out + sound, out + n, 0.0f);
  apply_gain(out, sound, gain_);
  heard_ref_sample_ = consumed_;
  heard_ref_wall_ = now + duration_of(ahead);
  consumed_ += sound;
  machine_.stream_progressed();
}

RealMachine::Clock::duration DeviceTone::duration_of(uint64_t samples) const {
  return std::chrono::duration_cast<RealMachine::Clock::duration>(
      std::chrono::nanoseconds(static_cast<int64_t>(samples * 1000000000 / rate_)));
}

}  // namespace spk
