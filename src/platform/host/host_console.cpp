#include "platform/host/host_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/device_errors.h"

namespace spk {

HostConsole::HostConsole()
    : input_redirected_(!isatty(STDIN_FILENO)), output_redirected_(!isatty(STDOUT_FILENO)) {}

HostConsole::~HostConsole() {
  if (printer_fd_ >= 0) ::close(printer_fd_);
}

void HostConsole::write_output(const uint8_t* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(STDOUT_FILENO, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a failed write is ignored
    done += static_cast<size_t>(w);
  }
}

std::optional<uint8_t> HostConsole::read_input() {
  while (true) {
    uint8_t b;
    ssize_t n = ::read(STDIN_FILENO, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

int HostConsole::device_error(int error) {
  switch (error) {
    case ENXIO: case ENODEV: case ENOENT: case ENOTDIR: return err::kDeviceUnavailable;
    case EACCES: case EPERM: case EROFS: case EISDIR: return err::kPermissionDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return err::kOutOfPaper;
    case EIO: return err::kDeviceFault;
    case EAGAIN: return err::kDeviceTimeout;
    default: return err::kDeviceIo;
  }
}

int HostConsole::write_printer(uint8_t byte) {
  if (printer_fd_ < 0) {
    const char* path = std::getenv("SPEAKERTEST_PRINTER");
    if (!path || !*path) return err::kDeviceTimeout;  // no printer: the device is not ready
    printer_fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (printer_fd_ < 0) return device_error(errno);
  }
  while (true) {
    ssize_t w = ::write(printer_fd_, &byte, 1);
    if (w == 1) return 0;
    if (w < 0 && errno == EINTR) continue;
    return device_error(w < 0 ? errno : EIO);
  }
}

}  // namespace spk
