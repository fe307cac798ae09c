// A pseudo-terminal for the terminal pieces: the program's end is the slave, the test
// plays the terminal on the master.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace spk::test {

class Pty {
 public:
  Pty() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) master_ = slave_ = -1;
    // The mode the program finds: no echo and no line editing, so that what the terminal
    // says to the program is not echoed and can be read at once; the rest as it comes.
    if (slave_ >= 0 && tcgetattr(slave_, &found_) == 0) {
      found_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      tcsetattr(slave_, TCSANOW, &found_);
    }
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool open() const { return master_ >= 0; }
  int slave() const { return slave_; }
  const termios& found() const { return found_; }

  // Types `bytes` as the terminal's keyboard (or its answers) would.
  bool type(const std::string& bytes) const {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Waits, with a generous limit, until the program can read what was typed (a short
  // write to the master reaches the slave whole).
  bool readable() const {
    struct pollfd p{slave_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) > 0;
  }

  // What the program wrote, read until it contains `marker` after `from` (or the limit).
  bool read_until(std::string& got, const std::string& marker, size_t from = 0) const {
    auto limit = std::chrono::steady_clock::now() + kPatience;
    while (got.find(marker, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Whether the slave's mode is the one found (what a give-back must restore).
  bool mode_is_found() const {
    termios now{};
    if (tcgetattr(slave_, &now) != 0) return false;
    return now.c_iflag == found_.c_iflag && now.c_oflag == found_.c_oflag && now.c_lflag == found_.c_lflag &&
           now.c_cflag == found_.c_cflag;
  }

 private:
  static constexpr auto kPatience = std::chrono::seconds(10);
  int master_ = -1;
  int slave_ = -1;
  termios found_{};
};

}  // namespace spk::test
