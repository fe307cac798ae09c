#include "platform/terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/host/timing_log.h"
#include "platform/key_events.h"

namespace spk {
namespace {
constexpr int kEscapeTimeoutMs = 50;
// Terminals answer within a few milliseconds, over ssh within a round trip.
constexpr auto kAnswerWait = std::chrono::milliseconds(150);
}  // namespace

TerminalKeyboard::TerminalKeyboard(RealMachine& machine, TerminalSession& terminal)
    : machine_(machine), terminal_(terminal) {
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event wake_event{};
  wake_event.events = EPOLLIN;
  wake_event.data.fd = wake_pipe_[0];
  if (wake_pipe_[0] < 0 || epoll_fd_ < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_pipe_[0], &wake_event) != 0)
    return;
  if (!terminal_.has_keyboard()) {
    ready_ = true;
    return;
  }
  try {
    thread_ = std::thread([this] { input_thread(); });
    ready_ = true;
  } catch (const std::system_error&) {
  }
}

void TerminalKeyboard::begin(const std::vector<Key>& typed_ahead) {
  kitty_ = terminal_.kitty();
  answer_pending_ = terminal_.answer_pending();
  answer_deadline_ = std::chrono::steady_clock::now() + kAnswerWait;
  {
    std::lock_guard<RealMachine> g(machine_);
    keys_.assign(typed_ahead.begin(), typed_ahead.end());
    key_bytes_.assign(typed_ahead.size(), std::string());
    held_ = keys_.size();
  }
  begun_ = true;
  wake();
}

bool TerminalKeyboard::await_begin() {
  while (!stopping_ && !begun_) {
    struct epoll_event event;
    int n = epoll_wait(epoll_fd_, &event, 1, -1);
    if (n < 0 && errno != EINTR) return false;
    char drain[64];
    while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
    }
  }
  return !stopping_;
}

TerminalKeyboard::~TerminalKeyboard() { stop(); }

void TerminalKeyboard::wake() {
  if (wake_pipe_[1] < 0) return;
  char c = 0;
  ssize_t w = ::write(wake_pipe_[1], &c, 1);
  (void)w;
}

void TerminalKeyboard::stop() {
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&wake_pipe_[0], &wake_pipe_[1], &epoll_fd_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  if (kitty_ || !terminal_.has_keyboard() || !begun_) return;
  // The held keys and a sequence begun go back to the front of the terminal's input, in
  // the order typed (ahead of whatever still waits there unread, which came later).
  std::string back;
  {
    std::lock_guard<RealMachine> g(machine_);
    for (const std::string& b : key_bytes_) back += b;
    keys_.clear();
    key_bytes_.clear();
    held_ = 0;
  }
  back += partial_;
  partial_.clear();
  if (back.empty()) return;
  std::string later;
  int n = pending_bytes();
  if (n > 0) {
    later.resize(static_cast<size_t>(n));
    ssize_t r = ::read(terminal_.in_fd(), later.data(), later.size());
    later.resize(r > 0 ? static_cast<size_t>(r) : 0);
  }
  for (char c : back + later)
    if (ioctl(terminal_.in_fd(), TIOCSTI, &c) != 0) break;  // not allowed here: they are lost
}

int TerminalKeyboard::pending_bytes() const {
  int n = 0;
  if (terminal_.in_fd() < 0 || ioctl(terminal_.in_fd(), FIONREAD, &n) != 0) return 0;
  return n;
}

bool TerminalKeyboard::key_waiting() { return !keys_.empty(); }

std::optional<Key> TerminalKeyboard::take_key() {
  if (keys_.empty()) return std::nullopt;
  Key k = keys_.front();
  keys_.pop_front();
  key_bytes_.pop_front();
  held_ = keys_.size();
  return k;
}

void TerminalKeyboard::discard_keys() {
  keys_.clear();
  key_bytes_.clear();
  held_ = 0;
  if (terminal_.in_fd() >= 0) tcflush(terminal_.in_fd(), TCIFLUSH);
}

void TerminalKeyboard::demand(KeyDemand demand) {
  bool reading = demand == KeyDemand::LineEditor || demand == KeyDemand::KeyPrompt;
  machine_.reading_keys(reading);
  if (reading_.exchange(reading) != reading && reading) wake();  // read what waits now
}

bool TerminalKeyboard::deliver(const Arrival& a) {
  timing::key(machine_.now_cycles(), a.bytes);
  size_t before = keys_.size();
  handle_key_event(handlers_, keys_, a.input.kind, a.input.key);
  bool kept = true;
  if (keys_.size() == before + 1) {
    if (before >= (reading_ ? kReadingKeys : kBufferKeys)) {
      keys_.pop_back();  // the buffer is full: noticed going down, but not kept
      kept = false;
    } else {
      key_bytes_.push_back(a.bytes);
    }
  } else if (keys_.size() != before) {
    key_bytes_.assign(keys_.size(), std::string());  // Ctrl+Break emptied the buffer
  }
  held_ = keys_.size();
  machine_.notify();
  return kept;
}

bool TerminalKeyboard::read_pending(std::vector<Arrival>& arrivals, bool& more) {
  more = false;
  int fd = terminal_.in_fd();
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 && errno == EAGAIN;
    read_total_ += static_cast<uint64_t>(n);
    // A byte at a time, so that each input keeps the bytes it came from.
    for (ssize_t i = 0; i < n; ++i) {
      partial_ += buf[i];
      decoder_.feed(&buf[i], 1);
      while (decoder_.available()) {
        arrivals.push_back({decoder_.next(), std::move(partial_)});
        partial_.clear();
      }
      // A whole sequence that is no key (the terminal's answer to the query) is not the
      // user's: it goes nowhere.
      if (!decoder_.has_partial()) partial_.clear();
    }
    if (pending_bytes() == 0) return true;
    if (arrivals.size() >= kReadingKeys) {
      more = true;  // handed over first: a paste is read and decoded in bounded batches
      return true;
    }
  }
}

int TerminalKeyboard::answer_wait_ms() const {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(answer_deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

void TerminalKeyboard::take_answer(bool timed_out) {
  if (!decoder_.attributes_seen() && !timed_out) return;
  answer_pending_ = false;
  if (decoder_.attributes_seen() && decoder_.kitty_flags_seen()) {
    kitty_ = true;
    machine_.post(kKittyKeys);
  }
}

void TerminalKeyboard::input_thread() {
  if (!await_begin()) return;
  int fd = terminal_.in_fd();
  int ep = epoll_fd_;
  // Edge-triggered: a wake-up for every arrival, none for bytes that only stay pending.
  struct epoll_event tty_event{};
  tty_event.events = EPOLLIN | EPOLLET;
  tty_event.data.fd = fd;
  if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &tty_event) != 0) return;
  uint64_t seen = static_cast<uint64_t>(pending_bytes());
  bool gone = false, more = false;
  while (!stopping_ && !gone) {
    struct epoll_event events[2];
    int timeout = decoder_.has_partial() ? kEscapeTimeoutMs : -1;
    if (answer_pending_) timeout = timeout < 0 ? answer_wait_ms() : std::min(timeout, answer_wait_ms());
    // Bytes left pending after a full batch bring no new edge: read on at once.
    bool read_on = more;
    if (read_on) timeout = 0;
    int n = epoll_wait(ep, events, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_pipe_[0]) {
        char drain[64];
        while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
        }
      } else if (events[i].events & (EPOLLHUP | EPOLLERR)) {
        gone = true;
      }
    }
    if (stopping_) break;
    std::vector<Arrival> arrivals;
    int pending = pending_bytes();
    uint64_t arrived = read_total_ + static_cast<uint64_t>(pending);
    bool grew = arrived > seen;
    seen = std::max(seen, arrived);
    // Read as it arrives, so that the host key ends the program at any moment.
    bool answering = answer_pending_;
    more = false;
    if (pending > 0 && !read_pending(arrivals, more)) gone = true;
    if (answering) take_answer(n == 0 && answer_wait_ms() == 0);
    if (n == 0 && !read_on && decoder_.has_partial()) {
      decoder_.flush();  // an Esc alone, or a sequence that never ended
      while (decoder_.available()) {
        arrivals.push_back({decoder_.next(), std::move(partial_)});
        partial_.clear();
      }
    }
    if (!grew && arrivals.empty()) continue;
    bool dropped = false, host_key = false;
    {
      std::lock_guard<RealMachine> g(machine_);
      // While the answer was read, keys going down are the keys decoded.
      if (grew && !kitty_ && !answering && handlers_.key_down) handlers_.key_down();
      for (const Arrival& a : arrivals) {
        if (a.input.kind == KeyEventKind::HostKey) host_key = true;  // the host's, not the machine's
        else dropped |= !deliver(a);
      }
      machine_.notify();
    }
    if (host_key) machine_.post(kHostKey);
    if (dropped) machine_.post(kBell);
  }
}

}  // namespace spk
