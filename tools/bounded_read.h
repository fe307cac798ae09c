// Reading a whole input file of the simulator, with a bound on its size, so that an
// endless one (/dev/zero, a pipe that never ends) is an error and not all of memory.
#pragma once

#include <cstddef>
#include <string>

namespace spk {

// The largest key script or redirected standard input the simulator takes.
inline constexpr size_t kMaxInputBytes = size_t{16} << 20;

struct ReadOutcome {
  enum Kind { Read, CannotRead, TooLarge } kind = Read;
  int error = 0;  // the errno of CannotRead
  bool ok() const { return kind == Read; }
};

// Reads all of the file at `path` into `bytes`, at most `limit` bytes of it (none when it
// holds more).
ReadOutcome read_bounded(const std::string& path, size_t limit, std::string& bytes);

// The complaint for an outcome other than Read, naming the file.
std::string read_complaint(const ReadOutcome& outcome, const std::string& path, size_t limit);

}  // namespace spk
