// Reading a program's terminal output in the whole-process benchmarks.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

// Appends what `fd` delivers to `seen` until `want` shows after `from`; false at the
// deadline or at the end of the output. `on_read` sees the size of every read.
inline bool read_until(int fd, std::string& seen, const std::string& want, size_t from, double seconds,
                       const std::function<void(size_t)>& on_read = {}) {
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (seen.find(want, from) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
    if (on_read) on_read(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace bench
