// The signals, blocked in every thread and read by one thread of their own, which turns
// each into a request and touches nothing else. Every signal whose default would end the
// process asks to terminate, so that it ends through the one give-back.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <functional>
#include <thread>

#include "platform/host/requests.h"

namespace spk {

class SignalThread {
 public:
  // Blocks the signals in the calling thread (call before any other thread starts).
  static void block_signals();
  // Ends the process by the signal's default action, as though it had never been caught.
  [[noreturn]] static void end_by(int signal);

  // `post` runs on the signal thread for every signal that arrives. When the process
  // still lives a second after a terminate request (its main thread held up where it
  // cannot serve it), `last_resort` runs there and the signal ends the process.
  SignalThread(std::function<void(Request, int)> post, std::function<void()> last_resort);
  ~SignalThread();
  // A stop signal is posted as a stop request and left in the process's queue; another
  // is posted only after this call (the stop served) or a continue.
  void stop_served();
  // Whether a stop signal waits in the queue of `process` (this one, seen from a child of
  // it too): false once a continue has discarded it. Async-signal-safe.
  static bool stop_waits(pid_t process);
  // Whether the thread runs (false: a descriptor or the thread could not be made).
  bool running() const { return thread_.joinable(); }
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

 private:
  void run();
  // A stop served: the stop signals are looked for again. One queued while no stop is
  // posted: posted, and left in the queue.
  void take_stops(const struct pollfd& served, const struct pollfd& stopping, bool& stop_posted);
  std::function<void(Request, int)> post_;
  std::function<void()> last_resort_;
  int signal_fd_ = -1;    // every handled signal but the stops, read
  int stopping_fd_ = -1;  // the stop signals, only polled
  int stop_fd_ = -1;      // ends the thread
  int served_fd_ = -1;    // a stop served
  std::thread thread_;
};

}  // namespace spk
