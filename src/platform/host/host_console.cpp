/*
 * Reads and writes the standard streams and sends printer bytes to the path in
 * SPEAKERTEST_PRINTER. Waiting goes through wait_ready(), which polls the stream together with the
 * wake descriptor, so requests are served while a stream stalls. Printer failures pass through
 * printer_failed(), which keeps a text for the user and hands back the error number.
 */
#include "platform/host/host_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/device_errors.h"

namespace spk {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

HostConsole::HostConsole(const StandardStreams& streams)
    : input_redirected_(streams.input_redirected()), output_redirected_(streams.output_redirected()) {}

bool HostConsole::wait_ready(int fd, short events, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int timeout = -1;
    if (timeout_ms >= 0) {
      // The time left is worked out anew each round, so signals and served requests do not
      // lengthen the wait. Rounding up keeps a last fraction of a millisecond from ending it
      // early.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (ms <= 0) return false;
      timeout = static_cast<int>(ms);
    }
    struct pollfd p[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
    int r = poll(p, wake_fd_ >= 0 && serve_ ? 2 : 1, timeout);
    // When poll itself fails, a wait without limit reports ready, so that the caller's read or
    // write meets the error; a timed wait reports failure.
    if (r < 0 && errno != EINTR) return timeout_ms < 0;
    if (r <= 0) continue;
    if (p[0].revents) return true;
    // Only the wake descriptor is ready here. serve_ has to empty it, or the next poll returns at
    // once and the loop spins.
    serve_();
  }
}

HostConsole::~HostConsole() {
  if (printer_fd_ >= 0) ::close(printer_fd_);
}

void HostConsole::write_output(const uint8_t* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    // Ready first: a full pipe or a stopped reader blocks here, where requests are served.
    wait_ready(StandardStreams::kOutput, POLLOUT);
    ssize_t w = ::write(StandardStreams::kOutput, bytes + done, n - done);
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (w <= 0) return;  // a failed write is ignored
    done += static_cast<size_t>(w);
  }
}

std::optional<uint8_t> HostConsole::read_input() {
  while (true) {
    // Ready first: input that has not come yet is waited for here, blocking or not.
    wait_ready(StandardStreams::kInput, POLLIN);
    uint8_t b;
    ssize_t n = ::read(StandardStreams::kInput, &b, 1);
    if (n == 1) {
      input_cr_ = input_cr_ || b == '\r';
      input_lf_ = input_lf_ || b == '\n';
      return b;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // End of file and any other read error both count as the end of the input.
    input_ended_ = true;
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

// Returns `error` unchanged, so that a caller can record and return in one statement. The text
// stays after a later write succeeds.
int HostConsole::printer_failed(int error, const std::string& why) {
  const char* path = std::getenv("SPEAKERTEST_PRINTER");
  printer_failure_ = path && *path ? std::string("printer ") + path + " (SPEAKERTEST_PRINTER): " + why
                                   : "printer: " + why;
  return error;
}

int HostConsole::write_printer(uint8_t byte) {
  // Opened at the first byte and then kept open. After a failed open the descriptor stays
  // negative, so the next byte tries again.
  if (printer_fd_ < 0) {
    const char* path = std::getenv("SPEAKERTEST_PRINTER");
    if (!path || !*path)  // no printer: the device is not ready
      return printer_failed(err::kDeviceTimeout, "SPEAKERTEST_PRINTER is not set, so there is none");
    printer_fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (printer_fd_ < 0) {
      // Saved first, because stat() may overwrite errno.
      int error = errno;
      struct stat st;
      // A FIFO that nobody reads is there but not ready.
      if (error == ENXIO && ::stat(path, &st) == 0 && S_ISFIFO(st.st_mode))
        return printer_failed(err::kDeviceTimeout, "a FIFO that nobody reads");
      return printer_failed(device_error(error), std::strerror(error));
    }
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(kPrinterTimeoutMs);
  while (true) {
    ssize_t w = ::write(printer_fd_, &byte, 1);
    if (w == 1) return 0;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Ready again means another try at the write, still under the same deadline for this byte.
      if (left > 0 && wait_ready(printer_fd_, POLLOUT, static_cast<int>(left))) continue;
      // It took nothing in time: not ready.
      return printer_failed(err::kDeviceTimeout, "took no byte within " + std::to_string(kPrinterTimeoutMs) + " ms");
    }
    // A write that returns 0 sets no errno, so it is taken as EIO, which maps to kDeviceFault.
    int error = w < 0 ? errno : EIO;
    return printer_failed(device_error(error), std::strerror(error));
  }
}

}  // namespace spk
