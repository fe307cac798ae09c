/*
 * Finds the terminal behind the standard streams, switches it to raw mode and puts it back, both
 * on a normal exit and from a fatal signal. The state needed for that lies in the process-wide
 * g_crash, so only one Terminal can be in raw mode at a time. enter_raw_mode must come before
 * negotiate_kitty, which otherwise returns false, and set_give_back_bytes after it, so that the
 * stored bytes include the kitty pop.
 */
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/terminal/key_decoder.h"

namespace spk {
namespace {

// Shared with the crash handlers, which may only use async-signal-safe calls.
struct CrashState {
  int fd = -1;
  bool raw = false;
  struct termios saved {};
  // A fixed buffer filled in advance, so the signal handler needs no allocation.
  char give_back[128] = {};
  size_t give_back_len = 0;
};
CrashState g_crash;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void restore_from_signal() {
  if (g_crash.fd < 0) return;
  if (g_crash.give_back_len) {
    ssize_t w = ::write(g_crash.fd, g_crash.give_back, g_crash.give_back_len);
    (void)w;
  }
  if (g_crash.raw) tcsetattr(g_crash.fd, TCSANOW, &g_crash.saved);
}

// The signal stays blocked while its handler runs, so the raised one takes effect on return, and
// the process ends with the original signal as its cause.
void crash_handler(int sig) {
  restore_from_signal();
  signal(sig, SIG_DFL);
  raise(sig);
}

int open_tty() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

std::string kitty_pop_sequence() { return "\x1b[<u"; }

Terminal::Terminal() {
  if (isatty(STDOUT_FILENO)) {
    out_fd_ = STDOUT_FILENO;
  } else {
    out_fd_ = open_tty();
    own_out_ = out_fd_ >= 0;
  }
  if (isatty(STDIN_FILENO)) {
    in_fd_ = STDIN_FILENO;
  } else if (own_out_) {
    // Both directions share one descriptor here; own_in_ stays unset so that the destructor closes
    // it once.
    in_fd_ = out_fd_;
  } else if (out_fd_ >= 0) {
    in_fd_ = open_tty();
    own_in_ = in_fd_ >= 0;
  }
}

Terminal::~Terminal() {
  // Must precede the closes, as restoring the terminal still uses the descriptors.
  leave_raw_mode();
  if (own_in_) ::close(in_fd_);
  if (own_out_) ::close(out_fd_);
}

void Terminal::write_all(const std::string& bytes) const {
  if (out_fd_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p{out_fd_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    done += static_cast<size_t>(w);
  }
}

void Terminal::enter_raw_mode() {
  int fd = in_fd_ >= 0 ? in_fd_ : out_fd_;
  if (fd < 0 || raw_) return;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  g_crash.saved = t;
  g_crash.fd = fd;
  // Without ICRNL Enter arrives as byte 13 and not 10, and without ISIG Ctrl+C arrives as a byte
  // instead of raising a signal.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return;
  raw_ = true;
  g_crash.raw = true;
  for (int sig : kFatalSignals) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = crash_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void Terminal::leave_raw_mode() {
  if (!raw_) return;
  if (kitty_) {
    write_all(kitty_pop_sequence());
    kitty_ = false;
  }
  tcsetattr(g_crash.fd, TCSANOW, &g_crash.saved);
  raw_ = false;
  g_crash.raw = false;
  g_crash.give_back_len = 0;
}

// The length is set last, so a handler sees either no bytes or all those copied. What exceeds the
// buffer is cut from the end, where the pop sequence stands.
void Terminal::set_give_back_bytes(const std::string& bytes) {
  std::string b = bytes;
  if (kitty_) b += kitty_pop_sequence();
  size_t n = std::min(b.size(), sizeof g_crash.give_back);
  g_crash.give_back_len = 0;  // never half-written when a signal arrives
  std::memcpy(g_crash.give_back, b.data(), n);
  g_crash.give_back_len = n;
}

bool Terminal::negotiate_kitty(std::vector<Key>& typed_ahead) {
  if (in_fd_ < 0 || out_fd_ < 0 || !raw_) return false;
  // The device attributes are asked for second because terminals commonly answer that query even
  // when they ignore the kitty one.
  write_all("\x1b[?u\x1b[c");
  KeyDecoder decoder;
  bool flags_seen = false, attributes_seen = false;
  auto take = [&] {
    while (decoder.available()) {
      KeyInput k = decoder.next();
      if (k.kind == KeyInput::KittyFlags) flags_seen = !attributes_seen;
      if (k.kind == KeyInput::DeviceAttributes) attributes_seen = true;
      if (k.kind == KeyInput::Press) typed_ahead.push_back(k.key);  // typed meanwhile
    }
  };
  // One deadline covers the whole wait: after 180 ms of reads the next poll gets at most 320 ms,
  // so steady typing cannot prolong it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!attributes_seen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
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
  if (!flags_seen || !attributes_seen) return false;
  write_all("\x1b[>27u");
  kitty_ = true;
  return true;
}

// The 25 x 80 default stands when there is no terminal, the query fails or either dimension is
// reported as zero.
void Terminal::size(int& rows, int& columns) const {
  rows = 25;
  columns = 80;
  struct winsize ws;
  if (out_fd_ >= 0 && ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  }
}

}  // namespace spk
