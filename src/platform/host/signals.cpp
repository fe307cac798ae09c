#include "platform/host/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace spk {
namespace {

// Every signal whose default action ends the process, but for the crashes (handled where
// the terminal is) and SIGPIPE (ignored: a failed write is an error result instead).
constexpr int kTerminating[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT};
constexpr int kStopping[] = {SIGTSTP, SIGTTIN, SIGTTOU};

sigset_t handled_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : kTerminating) sigaddset(&s, sig);
  for (int sig : kStopping) sigaddset(&s, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&s, sig);
  sigaddset(&s, SIGCONT);
  sigaddset(&s, SIGWINCH);
  return s;
}

Request request_of(int sig) {
  if (sig == SIGWINCH) return kResize;
  if (sig == SIGCONT) return kContinue;
  for (int s : kStopping)
    if (s == sig) return kStop;
  return kTerminate;
}

}  // namespace

void SignalThread::block_signals() {
  sigset_t s = handled_set();
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void SignalThread::end_by(int sig) {
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  raise(sig);  // stays pending while blocked; unblocking delivers it
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);
}

SignalThread::SignalThread(std::function<void(Request, int)> post) : post_(std::move(post)) {
  sigset_t s = handled_set();
  signal_fd_ = signalfd(-1, &s, SFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

SignalThread::~SignalThread() {
  uint64_t one = 1;
  ssize_t w = ::write(stop_fd_, &one, sizeof one);
  (void)w;
  thread_.join();
  ::close(signal_fd_);
  ::close(stop_fd_);
}

void SignalThread::run() {
  while (true) {
    struct pollfd p[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents & POLLIN) return;
    if (!(p[0].revents & POLLIN)) continue;
    struct signalfd_siginfo info;
    if (::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    int sig = static_cast<int>(info.ssi_signo);
    post_(request_of(sig), sig);
  }
}

}  // namespace spk
