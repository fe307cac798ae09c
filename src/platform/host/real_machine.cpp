#include "platform/host/real_machine.h"

namespace spk {

namespace {
constexpr uint64_t kFastBatch = 4;
}  // namespace

RealMachine::RealMachine() : start_(Clock::now()) {
  thread_ = std::thread([this] { clock_thread(); });
}

RealMachine::~RealMachine() { stop(); }

void RealMachine::stop() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  clock_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t RealMachine::now_cycles() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * kTimerHz / 1000000000u);
}

RealMachine::Clock::time_point RealMachine::cycles_to_time(uint64_t cycles) const {
  auto ns = static_cast<uint64_t>((static_cast<unsigned __int128>(cycles) * 1000000000u + kTimerHz - 1) / kTimerHz);
  return start_ + std::chrono::nanoseconds(ns);
}

void RealMachine::post(Request request, int signal) {
  requests_.post(request, signal);
  std::lock_guard<std::mutex> g(mutex_);
  cv_.notify_all();
}

bool RealMachine::wait_until(const std::function<bool()>& pred, std::optional<uint64_t> deadline) {
  if (display_) display_->present();
  std::unique_lock<std::mutex> lk(mutex_);
  while (true) {
    if (serve_ && requests_.pending()) {
      lk.unlock();
      serve_(requests_.take());
      if (display_) display_->present();
      lk.lock();
      continue;
    }
    if (pred()) return true;
    if (deadline && now_cycles() >= *deadline) return false;
    if (deadline)
      cv_.wait_until(lk, cycles_to_time(*deadline));
    else
      cv_.wait(lk);
  }
}

void RealMachine::install_fast_clock(std::function<void()> handler, bool external) {
  fast_handler_ = std::move(handler);
  fast_installed_ = true;
  fast_external_ = external && !external_lost_;
  heartbeat_ = now_cycles();
  fast_anchor_ = now_cycles();
  fast_periods_ = 0;
  clock_cv_.notify_all();
}

void RealMachine::remove_fast_clock() {
  fast_installed_ = false;
  next_tick_ = now_cycles() + kTickCycles;
  clock_cv_.notify_all();
}

void RealMachine::take_over_external_clock() {
  if (external_lost_) return;
  external_lost_ = true;
  uint64_t due = lost_ ? lost_() : 0;
  if (fast_installed_ && fast_external_) {
    fast_external_ = false;
    uint64_t now = now_cycles();
    if (due == 0) due = now;
    // The clock thread's first period falls where the driver's next one was due.
    fast_anchor_ = due >= kPeriodCycles ? due - kPeriodCycles : 0;
    fast_periods_ = 0;
  }
  clock_cv_.notify_all();
}

void RealMachine::clock_thread() {
  std::unique_lock<std::mutex> lk(mutex_);
  while (!stopping_) {
    if (fast_installed_ && fast_external_) {
      constexpr uint64_t kSilence = kTimerHz / 4;
      uint64_t now = now_cycles();
      if (now - heartbeat_ < kSilence) {
        clock_cv_.wait_until(lk, cycles_to_time(heartbeat_ + kSilence));
        continue;
      }
      // The audio device stopped calling back: run the clock here from now on.
      take_over_external_clock();
      continue;
    }
    uint64_t due = fast_installed_ ? fast_anchor_ + (fast_periods_ + 1) * kPeriodCycles : next_tick_;
    // The fast clock runs its periods four at a time (every 6.9 ms): a quarter of the
    // wake-ups, and the foreground waits catch the not-busy moments they pass over.
    uint64_t wake = fast_installed_ ? due + (kFastBatch - 1) * kPeriodCycles : due;
    if (now_cycles() < wake) {
      clock_cv_.wait_until(lk, cycles_to_time(wake));
      continue;
    }
    if (fast_installed_) {
      uint64_t now = now_cycles();
      while (fast_installed_ && !fast_external_ && fast_anchor_ + (fast_periods_ + 1) * kPeriodCycles <= now) {
        ++fast_periods_;
        fast_handler_();
      }
    } else {
      next_tick_ += kTickCycles;
      system_clock_tick();
    }
  }
}

}  // namespace spk
