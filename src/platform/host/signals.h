// Signals handled on a thread of their own (blocked everywhere else), so their
// handling may close devices and give the terminal back.
#pragma once

#include <functional>
#include <thread>

namespace spk {

struct SignalActions {
  std::function<void(int)> terminate;  // SIGTERM, SIGHUP, SIGINT, SIGQUIT: then the signal's default
  std::function<void()> stop;          // SIGTSTP: before the process stops
  std::function<void()> resume;        // after SIGCONT
  std::function<void()> resize;        // SIGWINCH
};

class SignalThread {
 public:
  // Blocks the signals in the calling thread (call before any other thread starts).
  static void block_signals();

  explicit SignalThread(SignalActions actions);
  ~SignalThread();

 private:
  void run();
  SignalActions actions_;
  std::thread thread_;
};

}  // namespace spk
