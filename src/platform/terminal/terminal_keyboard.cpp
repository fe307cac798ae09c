#include "platform/terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/key_events.h"

namespace spk {
namespace {
constexpr int kEscapeTimeoutMs = 50;
constexpr int kGrowthPollMs = 10;
}  // namespace

TerminalKeyboard::TerminalKeyboard(RealMachine& machine, TerminalSession& terminal, const std::vector<Key>& typed_ahead)
    : machine_(machine), terminal_(terminal), keys_(typed_ahead.begin(), typed_ahead.end()), kitty_(terminal.kitty()) {
  if (pipe(wake_pipe_) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
  if (!terminal_.has_keyboard()) return;
  if (kitty_)
    thread_ = std::thread([this] { input_thread(); });
  else
    thread_ = std::thread([this] { watcher(); });
}

TerminalKeyboard::~TerminalKeyboard() { stop(); }

void TerminalKeyboard::stop() {
  stopping_ = true;
  if (wake_pipe_[1] >= 0) {
    char c = 0;
    ssize_t w = ::write(wake_pipe_[1], &c, 1);
    (void)w;
  }
  if (thread_.joinable()) thread_.join();
  for (int& fd : wake_pipe_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

int TerminalKeyboard::pending_bytes() const {
  int n = 0;
  if (terminal_.in_fd() < 0 || ioctl(terminal_.in_fd(), FIONREAD, &n) != 0) return 0;
  return n;
}

bool TerminalKeyboard::key_waiting() {
  if (!keys_.empty()) return true;
  if (kitty_) return false;
  return pending_bytes() > 0 || decoder_.has_partial();
}

bool TerminalKeyboard::read_one_key() {
  int fd = terminal_.in_fd();
  while (!decoder_.available()) {
    if (pending_bytes() == 0) {
      if (!decoder_.has_partial()) return false;
      // An Esc or a sequence cut short: wait briefly for the rest.
      struct pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kEscapeTimeoutMs) <= 0) {
        decoder_.flush();
        continue;
      }
    }
    char b;
    ssize_t n = ::read(fd, &b, 1);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      decoder_.flush();
      return decoder_.available();
    }
    consumed_.fetch_add(1);
    decoder_.feed(&b, 1);
  }
  return true;
}

std::optional<Key> TerminalKeyboard::take_key() {
  while (keys_.empty()) {
    if (kitty_ || !terminal_.has_keyboard()) return std::nullopt;
    if (!read_one_key()) return std::nullopt;
    while (decoder_.available()) {
      KeyInput k = decoder_.next();
      if (k.kind == KeyInput::Press) keys_.push_back(k.key);
    }
  }
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void TerminalKeyboard::discard_keys() {
  keys_.clear();
  if (!kitty_ && terminal_.in_fd() >= 0) tcflush(terminal_.in_fd(), TCIFLUSH);
}

void TerminalKeyboard::watcher() {
  int fd = terminal_.in_fd();
  // Bytes that arrived = what the program read plus what is pending now, against before.
  // The read count is taken first: a read between the two can then only make the sum
  // short, never long, so no later key can hide behind it.
  auto arrived = [this](int& pending) {
    uint64_t read_so_far = consumed_.load();
    pending = pending_bytes();
    return read_so_far + static_cast<uint64_t>(pending);
  };
  int n = 0;
  uint64_t last = arrived(n);
  while (!stopping_) {
    uint64_t total = arrived(n);
    if (total > last) {
      std::lock_guard<RealMachine> g(machine_);
      if (handlers_.key_down) handlers_.key_down();
      machine_.notify();
    }
    last = std::max(last, total);
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // Block until input arrives; while bytes are pending, look again shortly for more.
    int r = poll(p, 2, n > 0 ? kGrowthPollMs : -1);
    if (r > 0 && (p[1].revents & POLLIN)) break;
    if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) break;
  }
}

void TerminalKeyboard::deliver(const KeyInput& k) {
  KeyEventKind kind;
  switch (k.kind) {
    case KeyInput::Press: kind = KeyEventKind::Press; break;
    case KeyInput::KeyDown: kind = KeyEventKind::KeyDown; break;
    case KeyInput::Pause: kind = KeyEventKind::Pause; break;
    case KeyInput::PrintEcho: kind = KeyEventKind::PrintEcho; break;
    case KeyInput::CtrlBreak: kind = KeyEventKind::CtrlBreak; break;
    default: return;  // releases and replies to the start-up queries
  }
  handle_key_event(handlers_, keys_, kind, k.key);
  machine_.notify();
}

void TerminalKeyboard::input_thread() {
  int fd = terminal_.in_fd();
  while (!stopping_) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    int timeout = decoder_.has_partial() ? kEscapeTimeoutMs : -1;
    int r = poll(p, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents & POLLIN) break;
    if (r == 0) {
      decoder_.flush();
    } else if (p[0].revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
      }
      decoder_.feed(buf, static_cast<size_t>(n));
    } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      break;
    }
    std::lock_guard<RealMachine> g(machine_);
    while (decoder_.available()) deliver(decoder_.next());
  }
}

}  // namespace spk
