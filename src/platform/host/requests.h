// What the signals ask of the program: to end, to stop, to go on after a stop, to draw
// itself again at a new size; the keyboard's bell for a key the full buffer dropped, and
// its host key, which ends the program.
// Posted from any thread; the main thread serves them in the machine's wait. A descriptor
// of our own is readable while a signal's request waits, so that a write the terminal
// does not take gives way to it.
#pragma once

#include <atomic>

namespace spk {

enum Request : unsigned {
  kTerminate = 1,
  kStop = 2,
  kContinue = 4,
  kResize = 8,
  kBell = 16,
  kKittyKeys = 32,  // the terminal's late answer: it offers the kitty keyboard protocol
  kHostKey = 64,    // the keyboard's host key: end the program now
};

class Requests {
 public:
  Requests();
  ~Requests();
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  // `signal`: the signal that asks to terminate. A continue cancels a stop not yet served.
  void post(Request request, int signal = 0);
  // Takes every waiting request (a set of Request bits).
  unsigned take();
  bool pending() const { return pending_.load() != 0; }
  // Whether a request of this kind waits to be taken.
  bool waiting(Request request) const { return (pending_.load() & request) != 0; }
  // The signal of the first terminate request.
  int terminating_signal() const { return signal_.load(); }
  int wake_fd() const { return event_fd_; }
  // Whether the wake-up descriptor could be made.
  bool ready() const { return event_fd_ >= 0; }

 private:
  std::atomic<unsigned> pending_{0};
  std::atomic<int> signal_{0};
  int event_fd_ = -1;
};

}  // namespace spk
