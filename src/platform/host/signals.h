// The signals, blocked in every thread and read by one thread of their own, which turns
// each into a request and touches nothing else. Every signal whose default would end the
// process asks to terminate, so that it ends through the one give-back.
#pragma once

#include <atomic>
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
  // Whether a continue has come that a stop now would hide: one posted
  // (`continue_posted` tells), one being handed over, or one still in the process's
  // queue. Called right before the process stops itself.
  bool continued(const std::function<bool()>& continue_posted);
  // Whether the thread runs (false: a descriptor or the thread could not be made).
  bool running() const { return thread_.joinable(); }
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

 private:
  void run();
  void handed_over();
  std::function<void(Request, int)> post_;
  std::function<void()> last_resort_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> handing_over_{false};  // a signal read and not yet posted
  std::thread thread_;
};

}  // namespace spk
