// The real machine: one mutex stands for "interrupts held off", waits block on a
// condition variable, time comes from the monotonic clock. A clock thread runs the
// system tick while the fast clock is off, and the fast clock itself while no audio
// device drives it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/display.h"
#include "platform/host/requests.h"
#include "platform/machine.h"

namespace spk {

class RealMachine : public Machine {
 public:
  RealMachine();
  ~RealMachine() override;

  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  bool wait_until(const std::function<bool()>& pred,
                  std::optional<uint64_t> deadline = std::nullopt) override;
  void notify() override { cv_.notify_all(); }
  uint64_t now_cycles() override;

  void set_display(Display* display) { display_ = display; }
  // The requests of the signals. Every wait serves those waiting with `serve` (on the
  // waiting thread, the lock not held), then presents the display again.
  Requests& requests() { return requests_; }
  void serve_requests_with(std::function<void(unsigned)> serve) { serve_ = std::move(serve); }
  // Posts a request and wakes the wait (from any thread).
  void post(Request request, int signal = 0);

  // The fast clock, with the lock held. An external driver (the audio callback) runs
  // the handler itself; otherwise the clock thread does, in real time.
  void install_fast_clock(std::function<void()> handler, bool external);
  void remove_fast_clock();
  bool fast_clock_installed() const { return fast_installed_; }
  // Runs the installed fast-clock handler (the external driver calls this, lock held).
  void run_fast_clock() { if (fast_installed_ && fast_handler_) fast_handler_(); }
  // The external driver says it is alive (lock held). When it falls silent for a
  // quarter of a second while the fast clock is installed, the clock thread takes the
  // clock over (lock held). `lost` tells the cycle at which the next period is due, so
  // the clock keeps its time across the change (0: now).
  void external_heartbeat() { heartbeat_ = now_cycles(); }
  void on_external_lost(std::function<uint64_t()> lost) { lost_ = std::move(lost); }
  bool external_lost() const { return external_lost_; }
  // The external driver is no real-time clock after all: the clock thread takes the
  // clock over from now on (lock held).
  void take_over_external_clock();

  void stop();
  // The monotonic clock's nanoseconds at the given cycle.
  int64_t cycle_ns(uint64_t cycles) const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(cycles_to_time(cycles).time_since_epoch()).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point cycles_to_time(uint64_t cycles) const;
  void clock_thread();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable clock_cv_;
  Clock::time_point start_;
  Display* display_ = nullptr;
  Requests requests_;
  std::function<void(unsigned)> serve_;

  bool fast_installed_ = false;
  bool fast_external_ = false;
  std::function<void()> fast_handler_;
  uint64_t fast_anchor_ = 0;   // cycle at which the fast clock was installed
  uint64_t fast_periods_ = 0;  // periods run since then
  uint64_t next_tick_ = kTickCycles;
  bool stopping_ = false;
  uint64_t heartbeat_ = 0;
  bool external_lost_ = false;
  std::function<uint64_t()> lost_;
  std::thread thread_;
};

}  // namespace spk
