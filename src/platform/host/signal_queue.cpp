#include "platform/host/signal_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace spk {
namespace {

// Writes the decimal digits of `n` at `at`; returns the end.
char* put_number(char* at, long n) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// The hexadecimal digits from `c` to the end of the line.
uint64_t hex_line(const char* c) {
  uint64_t value = 0;
  for (; *c != '\n' && *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') value = value << 4 | static_cast<uint64_t>(*c - '0');
    if (*c >= 'a' && *c <= 'f') value = value << 4 | static_cast<uint64_t>(*c - 'a' + 10);
  }
  return value;
}

}  // namespace

bool queued_signals(pid_t process, uint64_t& set) {
  char path[48] = "/proc/";
  std::memcpy(put_number(path + 6, process), "/status", 8);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  size_t length = 0;
  ssize_t got;
  while (length < sizeof text - 1 && (got = read(fd, text + length, sizeof text - 1 - length)) > 0)
    length += static_cast<size_t>(got);
  close(fd);
  text[length] = '\0';
  // "ShdPnd:" is the process's queue, in hexadecimal; "SigPnd:" the thread's own.
  const char* line = std::strstr(text, "\nShdPnd:");
  if (!line) return false;
  set = hex_line(line + 8);
  return true;
}

}  // namespace spk
