/*
 * Reads a file in pieces of up to 64 KiB until its end, an error or the limit, and turns a failed
 * outcome into a sentence for the user.
 */
#include "bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace spk {

ReadOutcome read_bounded(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {ReadOutcome::CannotRead, errno};
  char buf[65536];
  ReadOutcome outcome;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome = {ReadOutcome::CannotRead, errno};  // a directory, among others
      break;
    }
    if (n == 0) break;
    // Tested before the append, so bytes never outgrows limit. A file of exactly limit bytes still
    // passes: the next read returns 0 and ends the loop.
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      outcome = {ReadOutcome::TooLarge, 0};
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!outcome.ok()) bytes.clear();
  return outcome;
}

std::string read_complaint(const ReadOutcome& outcome, const std::string& path, size_t limit) {
  if (outcome.kind == ReadOutcome::TooLarge)
    return path + " holds more than the " + std::to_string(limit >> 20) + " MiB an input may have";
  return "cannot read " + path + ": " + std::strerror(outcome.error);
}

}  // namespace spk
