// The real machine: one mutex stands for "interrupts held off", waits block on a count
// of wake-ups (wake_count.h). Time is virtual, in timer cycles, and passes as on the simulated
// machine: only while the script is blocked in a wait, from one clock event (a
// sound-clock period, a system tick, a wait's deadline) to the next, and the script is
// released at the event that makes its wait's condition true. What paces it against the
// real world is the audio stream while a device plays (events run as far ahead of the
// device as it needs samples), else the monotonic clock (the waiting thread sleeps until
// the next event that can change anything).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/display.h"
#include "platform/host/requests.h"
#include "platform/host/wake_count.h"
#include "platform/machine.h"

namespace spk {

class RealMachine : public Machine {
 public:
  using Clock = std::chrono::steady_clock;

  // An audio stream that paces virtual time. Its calls come with the lock held.
  class Stream {
   public:
    virtual ~Stream() = default;
    // Virtual time has advanced to `now`: everything before it is decided.
    virtual void advanced(uint64_t now) = 0;
    // When the listener hears the sound of the moment `cycle` (a frame shown then is in
    // step with what is heard); a time long past when there is nothing to wait for.
    virtual Clock::time_point heard_at(uint64_t cycle) = 0;
    // The last cycle the device may need before it calls again (the pacing limit).
    virtual uint64_t horizon() = 0;
    // How far the waiting script may run the clock itself, at most: past the horizon, so
    // that the device's calls find the clock ahead of them and need not wake the script
    // for every event that releases it.
    virtual uint64_t lead() { return horizon(); }
    // The moment up to which the device has been handed sound (where the monotonic
    // clock takes over when the stream goes); the maximum where it does not know.
    virtual uint64_t handed() { return UINT64_MAX; }
  };

  RealMachine();
  ~RealMachine() override;

  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  bool wait_until(const std::function<bool()>& pred,
                  std::optional<uint64_t> deadline = std::nullopt) override;
  void notify() override;
  // Virtual time: the cycle of the last clock event (or of the moment the waiting
  // script was woken from outside).
  uint64_t now_cycles() override { return now_.load(std::memory_order_relaxed); }

  void set_display(Display* display) { display_ = display; }
  // The requests of the signals. Every wait serves those waiting with `serve` (on the
  // waiting thread, the lock not held), then presents the display again.
  Requests& requests() { return requests_; }
  void serve_requests_with(std::function<void(unsigned)> serve) { serve_ = std::move(serve); }
  // Posts a request and wakes the wait (from any thread).
  void post(Request request, int signal = 0);

  // The fast clock (lock held). The handler returns how many of the periods after it
  // are sure to change nothing but its own counters (so a wait may sleep past them).
  void install_fast_clock(std::function<uint32_t()> handler);
  void remove_fast_clock();
  bool fast_clock_installed() const { return fast_installed_; }

  // The stream that paces time from now on, or none (lock held).
  void attach_stream(Stream* stream);
  // Runs clock events up to `limit` as far as the waiting script allows; with `force`,
  // past a released script too (the device needs its sound). Lock held; the stream's
  // callback calls it.
  void advance(uint64_t limit, bool force);
  // The stream has handed more sound to its device (lock held): a frame waiting for it
  // looks again when its moment is heard (the device's latency may have changed).
  void stream_progressed() {
    if (frame_waiting_ && stream_ && stream_->heard_at(frame_waiting_for_) <= Clock::now()) wake_.wake_all();
  }
  // Whether the show reads keys now (a line, the key prompt), from any thread: then the
  // waiting script runs the clock only as far as the device needs, so that a key's moment
  // is as near to what is heard as the device allows (the frame after a line, shown when
  // that moment is heard, follows the key closely), and a key's echo is shown at once.
  void reading_keys(bool reading) { reading_keys_.store(reading, std::memory_order_relaxed); }
  // Counts the times a device needed sound that a released script held back.
  uint64_t forced_advances() const { return forced_; }

  // Wake-ups of a waiting script, and clock events run (for the benchmarks).
  uint64_t wakeups() const { return wakeups_; }
  uint64_t events_run() const { return events_; }

 private:
  // The next clock event's cycle, and the next one that may change anything.
  uint64_t next_event() const { return fast_installed_ ? next_fast_ : next_tick_; }
  uint64_t next_observable() const;
  void run_event();
  // Whether the waiting script is now released (lock held).
  bool check_release();
  bool script_waiting() const { return pred_ != nullptr && !released_; }
  // The monotonic clock's pacing: runs the events that are due, keeps no catch-up.
  void catch_up_to_wall();
  Clock::time_point wall_of(uint64_t cycle) const;
  // A frame held for its sound: the moment it shows, and the latest time it is shown.
  struct HeldFrame {
    uint64_t moment;
    Clock::time_point latest;
  };
  Clock::time_point due_of(const HeldFrame& frame);
  // The frame the script drew, held for its moment's sound or shown at once.
  void take_frame(std::unique_lock<std::mutex>& lk, std::optional<uint64_t> moment);
  // Shows the held frames whose sound is heard by now; true when one was shown.
  bool show_due(std::unique_lock<std::mutex>& lk);

  std::mutex mutex_;
  WakeCount wake_;  // a waiting script sleeps on it
  Display* display_ = nullptr;
  Requests requests_;
  std::function<void(unsigned)> serve_;

  std::atomic<uint64_t> now_{0};  // written with the lock held
  bool fast_installed_ = false;
  std::function<uint32_t()> fast_handler_;
  uint64_t next_fast_ = 0;
  uint32_t quiet_ = 0;
  uint64_t next_tick_ = kTickCycles;

  // The wait in progress.
  const std::function<bool()>* pred_ = nullptr;
  std::optional<uint64_t> deadline_;
  bool released_ = false;
  bool released_by_clock_ = false;        // the last wait ended at a clock event
  std::optional<uint64_t> frame_moment_;  // the moment the script was released at
  std::deque<HeldFrame> held_;  // oldest first
  bool frame_waiting_ = false;
  uint64_t frame_waiting_for_ = 0;  // the moment whose sound the oldest waits for

  std::atomic<bool> reading_keys_{false};

  Stream* stream_ = nullptr;
  Clock::time_point wall_start_;  // the monotonic time of cycle 0 (shifted by stalls)
  uint64_t forced_ = 0;
  uint64_t wakeups_ = 0;
  uint64_t events_ = 0;
};

}  // namespace spk
