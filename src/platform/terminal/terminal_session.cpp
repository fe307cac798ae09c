#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/self_stop.h"
#include "platform/terminal/key_decoder.h"

namespace spk {
namespace {

using Clock = std::chrono::steady_clock;

// What every give-back writes after the screen's bytes: the end of a synchronized update
// cut short, colours reset, the cursor in its default shape and shown.
constexpr char kRestore[] = "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h";
constexpr char kKittyQuery[] = "\x1b[?u\x1b[c";
constexpr char kKittyPush[] = "\x1b[>27u";
constexpr char kKittyPop[] = "\x1b[<u";
// Cancels an escape sequence that a write gave up in the middle of.
constexpr char kCancel[] = "\x18";
// The byte Ctrl+C types.
constexpr cc_t kCtrlC = 3;

// What the crash handlers give back. They may only use async-signal-safe calls, so it
// is kept ready as bytes and a saved mode.
struct CrashState {
  std::atomic<int> write_fd{-1};
  std::atomic<int> mode_fd{-1};
  struct termios found {};
  std::atomic<bool> raw{false};
  char bytes[64] = {};
  std::atomic<size_t> length{0};
};
CrashState g_crash;
struct termios g_raw_mode {};  // the mode of the run, put in place again after a continue

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void crash_give_back() {
  int fd = g_crash.write_fd.load();
  size_t n = g_crash.length.load();
  size_t done = 0;
  // A terminal that does not read gets a second, then the modes are restored anyway.
  for (int rounds = 0; fd >= 0 && done < n && rounds < 10;) {
    ssize_t w = ::write(fd, g_crash.bytes + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      struct pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      ++rounds;
    } else if (!(w < 0 && errno == EINTR)) {
      break;
    }
  }
  if (g_crash.raw.load() && g_crash.mode_fd.load() >= 0) tcsetattr(g_crash.mode_fd.load(), TCSANOW, &g_crash.found);
}

void crash_handler(int sig) {
  int saved_errno = errno;
  crash_give_back();
  errno = saved_errno;
  signal(sig, SIG_DFL);
  raise(sig);
}

// An open of the terminal of its own, non-blocking, so that a write that the terminal does
// not take can be given up without changing the mode of the descriptor the shell shares.
int open_own_writer(int fd) {
  char path[256];
  if (ttyname_r(fd, path, sizeof path) != 0) return -1;
  return ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

void TerminalSession::give_back_now() { crash_give_back(); }

TerminalSession::TerminalSession(int display_fd, int keyboard_fd) : out_fd_(display_fd), in_fd_(keyboard_fd) {
  if (out_fd_ >= 0) {
    write_fd_ = open_own_writer(out_fd_);
    own_write_ = write_fd_ >= 0;
    if (!own_write_) write_fd_ = out_fd_;
  }
}

TerminalSession::~TerminalSession() {
  give_back();
  if (own_write_) ::close(write_fd_);
}

bool TerminalSession::write_until(const std::string& bytes, int wake_fd, int timeout_ms) {
  if (write_fd_ < 0) return false;
  std::string out = cut_short_ ? kCancel + bytes : bytes;
  cut_short_ = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t w = ::write(write_fd_, out.data() + done, out.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) break;
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      wait_ms = static_cast<int>(left);
    }
    struct pollfd p[2] = {{write_fd_, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    int r = poll(p, wake_fd >= 0 ? 2 : 1, wait_ms);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p[1].revents & POLLIN)) break;
    if (r > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
  }
  if (done == out.size()) return true;
  cut_short_ = done > 0;
  return false;
}

bool TerminalSession::write(const std::string& bytes) {
  if (bytes.empty()) return true;
  return write_until(bytes, wake_fd_, -1);
}

void TerminalSession::update_crash_bytes() {
  std::string b;
  if (raw_ && !lines_) {
    b = kRestore;
    if (kitty_pushed_) b += kKittyPop;
    b += "\r\n";
  }
  g_crash.length = 0;  // never half-written when a signal arrives
  size_t n = std::min(b.size(), sizeof g_crash.bytes);
  std::memcpy(g_crash.bytes, b.data(), n);
  g_crash.length = n;
  g_crash.raw = raw_;
}

void TerminalSession::enter_mode() {
  int fd = in_fd_ >= 0 ? in_fd_ : out_fd_;
  if (fd < 0 || raw_) return;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  g_crash.raw = false;
  g_crash.found = t;
  g_crash.mode_fd = fd;
  g_crash.write_fd = write_fd_;
  if (lines_) {
    // The echo of Enter, a carriage return as itself and not as ^M, goes back to the
    // start of the row that the answer is then printed on.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNCR | ICRNL);
    t.c_iflag |= INLCR;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    t.c_cc[VEOL] = '\r';
    // Ctrl+C is a key here as in raw mode, not the terminal's interrupt, and it ends the
    // line being edited, so that the program reads it at once and is interrupted.
    if (t.c_cc[VINTR] == kCtrlC) t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VEOL2] = kCtrlC;
  } else {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) return;
  g_raw_mode = t;
  raw_ = true;
  update_crash_bytes();
  for (int sig : kCrashSignals) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = crash_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void TerminalSession::take_over(std::vector<Key>& typed_ahead, bool wait_for_answer) {
  // Started in the background: the terminal is the shell's until `fg`.
  while (has_display() && !foreground()) stop_self([this] { return foreground(); });
  enter_mode();
  if (!wait_for_answer) {
    answer_pending_ = raw_ && in_fd_ >= 0 && write(kKittyQuery);
    return;
  }
  if (raw_ && negotiate_kitty(typed_ahead)) {
    kitty_offered_ = true;
    push_kitty();
  }
}

void TerminalSession::offer_kitty() {
  if (lines_) return;
  kitty_offered_ = true;
  push_kitty();
}

void TerminalSession::take_over_lines() {
  if (raw_ && !lines_) {
    // Out of raw mode without a byte: nothing was drawn, and the terminal knows no
    // sequence to undo.
    tcsetattr(g_crash.mode_fd.load(), TCSANOW, &g_crash.found);
    raw_ = false;
    kitty_offered_ = false;
  }
  lines_ = true;
  while (has_display() && !foreground()) stop_self([this] { return foreground(); });
  enter_mode();
}

void TerminalSession::push_kitty() {
  if (!kitty_offered_ || kitty_pushed_ || !raw_) return;
  // Counted as pushed before it is written, so that a crash meanwhile pops it.
  kitty_pushed_ = true;
  update_crash_bytes();
  write(kKittyPush);
}

void TerminalSession::give_back(int write_ms) {
  if (!raw_) return;
  if (!lines_) {
    std::string out = screen_.leave ? screen_.leave() : std::string();
    out += kRestore;
    if (kitty_pushed_) out += kKittyPop;
    write_until(out, -1, write_ms);
  }
  kitty_pushed_ = false;
  tcsetattr(g_crash.mode_fd.load(), TCSANOW, &g_crash.found);
  raw_ = false;
  update_crash_bytes();
}

bool TerminalSession::foreground() const {
  int fd = in_fd_ >= 0 ? in_fd_ : out_fd_;
  if (fd < 0) return true;
  pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();  // not the controlling terminal: no job control
}

void TerminalSession::stop(const std::function<bool()>& continued_meanwhile) {
  give_back();
  stop_self([&] { return continued_meanwhile && continued_meanwhile(); });
  // Continued in the background (`bg`): the terminal is the shell's, so stop again.
  while (!foreground()) stop_self([this] { return foreground(); });
  enter_mode();
  push_kitty();
  if (screen_.retaken) screen_.retaken();
}

void TerminalSession::continued() {
  if (!has_display()) return;
  while (!foreground()) stop_self([this] { return foreground(); });
  if (raw_) {
    // The shell may have put its own modes in place while the process was stopped.
    tcsetattr(g_crash.mode_fd.load(), TCSANOW, &g_raw_mode);
  } else {
    enter_mode();
  }
  push_kitty();
  if (screen_.retaken) screen_.retaken();
}

bool TerminalSession::negotiate_kitty(std::vector<Key>& typed_ahead) {
  if (in_fd_ < 0 || out_fd_ < 0 || !raw_) return false;
  if (lines_ || !write(kKittyQuery)) return false;
  KeyDecoder decoder;
  bool flags_seen = false, attributes_seen = false;
  auto take = [&] {
    while (decoder.available()) {
      KeyInput k = decoder.next();
      if (k.kind == KeyEventKind::Press) typed_ahead.push_back(k.key);  // typed meanwhile
    }
    flags_seen = decoder.kitty_flags_seen();
    attributes_seen = decoder.attributes_seen();
    answered_ = answered_ || attributes_seen;
  };
  // Terminals answer within a few milliseconds, over ssh within a round trip; one that
  // has not answered by then does not answer.
  auto deadline = Clock::now() + std::chrono::milliseconds(150);
  while (!attributes_seen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    struct pollfd p{in_fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    char buf[256];
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n <= 0) break;
    decoder.feed(buf, static_cast<size_t>(n));
    take();
  }
  decoder.flush();
  take();
  return flags_seen && attributes_seen;
}

void TerminalSession::size(int& rows, int& columns) const {
  rows = 25;
  columns = 80;
  struct winsize ws;
  if (out_fd_ >= 0 && ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  }
}

}  // namespace spk
