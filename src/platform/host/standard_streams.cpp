/*
 * Fills the closed standard descriptors first, then tests which of the rest are terminals: closed_
 * must be settled before the redirection flags and the display and keyboard descriptors are
 * derived from it.
 */
#include "platform/host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace spk {

StandardStreams::StandardStreams() {
  for (int fd = kInput; fd <= kError; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one: every lower one is open.
    int null = ::open("/dev/null", fd == kInput ? O_RDONLY : O_WRONLY);
    closed_[fd] = true;
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
  bool input_tty = !closed_[kInput] && isatty(kInput);
  bool output_tty = !closed_[kOutput] && isatty(kOutput);
  input_redirected_ = !input_tty;
  output_redirected_ = !output_tty;
  if (!input_tty || !output_tty) tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  display_fd_ = output_tty ? kOutput : tty_fd_;
  // With input piped and output on a terminal, the display is 1 and the keyboard /dev/tty.
  keyboard_fd_ = input_tty ? kInput : display_fd_ >= 0 ? tty_fd_ : -1;
}

StandardStreams::~StandardStreams() {
  if (tty_fd_ >= 0) ::close(tty_fd_);
}

}  // namespace spk
