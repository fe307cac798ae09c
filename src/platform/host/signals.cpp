#include "platform/host/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "platform/host/signal_queue.h"

namespace spk {
namespace {

// Every signal whose default action ends the process, but for the crashes (handled where
// the terminal is) and SIGPIPE (ignored: a failed write is an error result instead).
constexpr int kTerminating[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT};
constexpr int kStopping[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// How long the main thread has to serve a terminate request (its give-back waits at most
// half of it for the terminal).
constexpr int kLastResortMs = 1000;
// Resizes are passed on at most once in this time, the length of a frame of the show
// (one audio buffer), so that a storm of them redraws once a frame, not once a signal.
constexpr auto kResizeGap = std::chrono::milliseconds(40);

sigset_t handled_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : kTerminating) sigaddset(&s, sig);
  for (int sig : kStopping) sigaddset(&s, sig);
  // The real-time range is known only at run time, so it is not in the table; request_of() lets
  // these signals fall through to kTerminate.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&s, sig);
  sigaddset(&s, SIGCONT);
  sigaddset(&s, SIGWINCH);
  return s;
}

sigset_t stopping_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : kStopping) sigaddset(&s, sig);
  return s;
}

// Every handled signal that is read, all but the stops.
sigset_t read_set() {
  sigset_t s = handled_set();
  for (int sig : kStopping) sigdelset(&s, sig);
  return s;
}

Request request_of(int sig) {
  if (sig == SIGWINCH) return kResize;
  if (sig == SIGCONT) return kContinue;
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
  // Reached only if the signal did not end the process; SIGTERM (15) would give status 143.
  _exit(128 + sig);
}

SignalThread::SignalThread(std::function<void(Request, int)> post, std::function<void()> last_resort)
    : post_(std::move(post)), last_resort_(std::move(last_resort)) {
  sigset_t s = read_set();
  signal_fd_ = signalfd(-1, &s, SFD_CLOEXEC | SFD_NONBLOCK);
  sigset_t stops = stopping_set();
  stopping_fd_ = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  served_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal_fd_ < 0 || stopping_fd_ < 0 || stop_fd_ < 0 || served_fd_ < 0) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

SignalThread::~SignalThread() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t w = ::write(stop_fd_, &one, sizeof one);
    (void)w;
    thread_.join();
  }
  for (int fd : {signal_fd_, stopping_fd_, stop_fd_, served_fd_})
    if (fd >= 0) ::close(fd);
}

void SignalThread::run() {
  using Clock = std::chrono::steady_clock;
  auto ms_until = [](Clock::time_point t) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(0, left));
  };
  int terminating = 0;
  Clock::time_point last_resort_at;
  // A storm of resizes is passed on once a frame: the last one held back until then.
  Clock::time_point next_resize;
  bool resize_held = false;
  // A stop signal is left in the queue, for the stop to look whether a continue has
  // discarded it since; it is looked for again once the stop is served or a continue read.
  bool stop_posted = false;
  while (true) {
    struct pollfd p[4] = {{signal_fd_, POLLIN, 0},
                          {stop_fd_, POLLIN, 0},
                          {served_fd_, POLLIN, 0},
                          {stop_posted ? -1 : stopping_fd_, POLLIN, 0}};
    int timeout = terminating ? ms_until(last_resort_at) : -1;
    if (resize_held) timeout = timeout < 0 ? ms_until(next_resize) : std::min(timeout, ms_until(next_resize));
    int r = poll(p, 4, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto now = Clock::now();
    if (resize_held && now >= next_resize) {
      resize_held = false;
      next_resize = now + kResizeGap;
      post_(kResize, SIGWINCH);
    }
    if (r == 0) {
      if (!terminating || now < last_resort_at) continue;
      if (last_resort_) last_resort_();
      end_by(terminating);
    }
    if (p[1].revents & POLLIN) return;
    take_stops(p[2], p[3], stop_posted);
    if (!(p[0].revents & POLLIN)) continue;
    struct signalfd_siginfo info;
    if (::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    int sig = static_cast<int>(info.ssi_signo);
    Request request = request_of(sig);
    if (request == kContinue) stop_posted = false;  // it discarded every stop signal queued
    if (request == kTerminate && !terminating) {
      terminating = sig;
      last_resort_at = now + std::chrono::milliseconds(kLastResortMs);
    }
    if (request == kResize) {
      if (now < next_resize) {
        resize_held = true;
        continue;
      }
      next_resize = now + kResizeGap;
    }
    post_(request, sig);
  }
}

void SignalThread::take_stops(const pollfd& served, const pollfd& stopping, bool& stop_posted) {
  if (served.revents & POLLIN) {
    uint64_t count;
    ssize_t n = ::read(served_fd_, &count, sizeof count);
    (void)n;
    stop_posted = false;
  }
  if (stopping.revents & POLLIN) {
    stop_posted = true;
    post_(kStop, SIGTSTP);
  }
}

void SignalThread::stop_served() {
  uint64_t one = 1;
  ssize_t w = ::write(served_fd_, &one, sizeof one);
  (void)w;
}

bool SignalThread::stop_waits(pid_t process) {
  uint64_t queued = 0;
  if (!queued_signals(process, queued)) return true;
  for (int sig : kStopping)
    if (queued >> (sig - 1) & 1) return true;
  return false;
}

}  // namespace spk
