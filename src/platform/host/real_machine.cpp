#include "platform/host/real_machine.h"

#include <algorithm>

namespace spk {

namespace {

// Handlers run by the clock notify with the lock held; the clock itself sees what they
// changed, so only notices from other threads need to wake the waiting script.
thread_local bool tl_running_clock = false;

// A monotonic clock this far past the next event means the process was stopped (or
// the machine suspended): time resumes where it was instead of catching up.
constexpr uint64_t kStallCycles = kTimerHz / 5;
// How long a frame waits for its sound at most: longer than the stream's lead and a
// buffer (DeviceTone: 6 + 1 buffers of 40 ms), and than a large latency that a device
// reports (one that stands still does not hold a frame longer).
constexpr auto kFrameWaitLimit = std::chrono::milliseconds(2000);
// Frames held for their sound at most (a script far ahead shows the cells at once).
constexpr size_t kMaxHeld = 64;

}  // namespace

RealMachine::RealMachine() : wall_start_(Clock::now()) {}

RealMachine::~RealMachine() = default;

void RealMachine::notify() {
  if (!tl_running_clock) wake_.wake_all();
}

void RealMachine::post(Request request, int signal) {
  // Never behind the lock: whatever holds it, the request is posted and the wait woken.
  requests_.post(request, signal);
  wake_.wake_all();
}

RealMachine::Clock::time_point RealMachine::wall_of(uint64_t cycle) const {
  auto ns = static_cast<int64_t>((static_cast<unsigned __int128>(cycle) * 1000000000u + kTimerHz - 1) / kTimerHz);
  return wall_start_ + std::chrono::nanoseconds(ns);
}

void RealMachine::install_fast_clock(std::function<uint32_t()> handler) {
  fast_handler_ = std::move(handler);
  fast_installed_ = true;
  next_fast_ = now_cycles() + kPeriodCycles;
  quiet_ = 0;
}

void RealMachine::remove_fast_clock() {
  if (!fast_installed_) return;
  fast_installed_ = false;
  next_tick_ = now_cycles() + kTickCycles;
}

void RealMachine::attach_stream(Stream* stream) {
  if (!stream && stream_) {
    // The monotonic clock takes over at the moment being heard now: not later than the
    // sound handed to the device, however far ahead the clock ran.
    uint64_t heard = std::min(now_cycles(), stream_->handed());
    wall_start_ = Clock::now() - std::chrono::nanoseconds(static_cast<int64_t>(
                                     static_cast<unsigned __int128>(heard) * 1000000000u / kTimerHz));
  }
  stream_ = stream;
  wake_.wake_all();
}

uint64_t RealMachine::next_observable() const {
  uint64_t next = fast_installed_ ? next_fast_ + uint64_t{quiet_} * kPeriodCycles : next_tick_;
  if (deadline_) next = std::min(next, std::max(*deadline_, now_.load(std::memory_order_relaxed)));
  return next;
}

void RealMachine::run_event() {
  ++events_;
  if (fast_installed_) {
    now_ = next_fast_;
    next_fast_ += kPeriodCycles;
    quiet_ = fast_handler_();
  } else {
    now_ = next_tick_;
    next_tick_ += kTickCycles;
    system_clock_tick();
  }
}

bool RealMachine::check_release() {
  if ((*pred_)() || (deadline_ && now_cycles() >= *deadline_)) {
    released_ = true;
    wake_.wake_all();
    return true;
  }
  return false;
}

void RealMachine::advance(uint64_t limit, bool force) {
  tl_running_clock = true;
  bool ran = false;
  while (true) {
    if (ran && script_waiting() && check_release()) {
      released_by_clock_ = true;
      break;
    }
    bool waiting = script_waiting() && !(*pred_)();
    if (!force && !waiting) break;
    if (!waiting) ++forced_;
    uint64_t next = next_event();
    if (waiting && deadline_ && *deadline_ < next) next = std::max(*deadline_, now_cycles());
    if (next > limit) {
      now_ = std::max(now_cycles(), limit);
      break;
    }
    if (next == next_event())
      run_event();
    else if (next > now_cycles())
      now_ = next;  // the wait's deadline
    else {
      // The deadline has passed already: a step that would not move time ends the run.
      if (script_waiting() && check_release()) released_by_clock_ = true;
      break;
    }
    ran = true;
  }
  tl_running_clock = false;
  if (stream_) stream_->advanced(now_cycles());
}

void RealMachine::catch_up_to_wall() {
  auto wall = Clock::now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - wall_start_).count();
  uint64_t due = ns <= 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * kTimerHz / 1000000000u);
  uint64_t next = std::max(next_event(), now_cycles());
  if (due > next + kStallCycles) {
    wall_start_ += std::chrono::nanoseconds(static_cast<int64_t>(
        static_cast<unsigned __int128>(due - next) * 1000000000u / kTimerHz));
    due = next;
  }
  advance(due, false);
}

RealMachine::Clock::time_point RealMachine::due_of(const HeldFrame& f) {
  return stream_ ? std::min(stream_->heard_at(f.moment), f.latest) : Clock::time_point{};
}

void RealMachine::take_frame(std::unique_lock<std::mutex>& lk, std::optional<uint64_t> moment) {
  if (!display_) return;
  // A frame without a moment (the first), or with no stream to hear it by, shows at once;
  // so does a key's echo while the show reads keys: nothing it shows has a sound, and it
  // follows the key as typing does. The frame after the last key of a line (the show
  // going on) waits for its sound like any other.
  bool echo = !released_by_clock_ && reading_keys_.load(std::memory_order_relaxed);
  bool keep = moment && stream_ && held_.size() < kMaxHeld && !echo;
  lk.unlock();
  bool held = false;
  if (keep)
    held = display_->hold();
  else
    display_->present();
  lk.lock();
  if (held)
    held_.push_back({*moment, Clock::now() + kFrameWaitLimit});
  else if (!keep)
    held_.clear();
}

bool RealMachine::show_due(std::unique_lock<std::mutex>& lk) {
  bool shown = false;
  while (!held_.empty() && Clock::now() >= due_of(held_.front())) {
    held_.pop_front();
    lk.unlock();
    display_->present_held();
    lk.lock();
    shown = true;
  }
  return shown;
}

bool RealMachine::wait_until(const std::function<bool()>& pred, std::optional<uint64_t> deadline) {
  std::unique_lock<std::mutex> lk(mutex_);
  pred_ = &pred;
  deadline_ = deadline;
  released_ = false;
  // The frame the script drew is shown when the sound of the moment it was released at
  // is heard; the script goes on meanwhile, so frames closer together than the device's
  // latency are each shown at their moment.
  std::optional<uint64_t> moment = frame_moment_;
  frame_moment_.reset();
  take_frame(lk, moment);
  released_by_clock_ = false;
  while (true) {
    // Noted before anything is looked at, so that a wake-up from now on is not missed.
    uint32_t seen = wake_.mark();
    if (serve_ && requests_.pending()) {
      lk.unlock();
      try {
        serve_(requests_.take());
      } catch (...) {
        // A request that ends the program unwinds out of the wait: from here on nothing
        // tests its predicate.
        lk.lock();
        pred_ = nullptr;
        deadline_.reset();
        throw;
      }
      if (display_) display_->present();
      lk.lock();
      held_.clear();
      continue;
    }
    if (show_due(lk)) continue;
    if (!released_) {
      // While frames wait for their sound the clock keeps to the device's need, so that
      // the script does not run far ahead of what is heard with frames piling up; so too
      // while keys are read (a key's frame waits for the moment it came at).
      bool near = !held_.empty() || reading_keys_.load(std::memory_order_relaxed);
      if (stream_)
        advance(near ? stream_->horizon() : stream_->lead(), false);
      else
        catch_up_to_wall();
      if (!released_ && ((*pred_)() || (deadline_ && now_cycles() >= *deadline_))) released_ = true;
    }
    if (released_) break;
    ++wakeups_;
    frame_waiting_ = !held_.empty();
    if (frame_waiting_) frame_waiting_for_ = held_.front().moment;
    // The stream's callback runs the clock and releases; without one the wait sleeps
    // until the next event that can change anything.
    std::optional<Clock::time_point> until;
    if (frame_waiting_)
      until = due_of(held_.front());
    else if (!stream_)
      until = wall_of(next_observable());
    lk.unlock();
    wake_.wait(seen, until);
    lk.lock();
  }
  frame_waiting_ = false;
  bool result = (*pred_)();
  pred_ = nullptr;
  deadline_.reset();
  frame_moment_ = now_cycles();
  return result;
}

}  // namespace spk
