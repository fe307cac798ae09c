#include "platform/host/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace spk {
namespace {

sigset_t handled_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGUSR2})
    sigaddset(&s, sig);
  return s;
}

}  // namespace

void SignalThread::block_signals() {
  sigset_t s = handled_set();
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

SignalThread::SignalThread(SignalActions actions) : actions_(std::move(actions)) {
  thread_ = std::thread([this] { run(); });
}

SignalThread::~SignalThread() {
  pthread_kill(thread_.native_handle(), SIGUSR2);
  thread_.join();
}

void SignalThread::run() {
  sigset_t s = handled_set();
  while (true) {
    int sig = 0;
    if (sigwait(&s, &sig) != 0) continue;
    switch (sig) {
      case SIGUSR2:
        return;
      case SIGWINCH:
        if (actions_.resize) actions_.resize();
        break;
      case SIGTSTP:
        if (actions_.stop) actions_.stop();
        kill(getpid(), SIGSTOP);
        break;
      case SIGCONT:
        if (actions_.resume) actions_.resume();
        break;
      default: {
        if (actions_.terminate) actions_.terminate(sig);
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        _exit(128 + sig);
      }
    }
  }
}

}  // namespace spk
