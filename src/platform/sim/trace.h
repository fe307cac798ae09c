// The simulated machine's record: one event a line, time in timer cycles since start.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace spk {

class Trace {
 public:
  struct Line {
    uint64_t cycles;
    std::string text;  // a frame's text holds its 25 rows after a line end
  };

  void add(uint64_t cycles, std::string text);
  const std::vector<Line>& lines() const { return lines_; }
  // Every line whose text starts with the prefix.
  std::vector<Line> matching(const std::string& prefix) const;
  // Streams each line as it is added (nullptr: keep only).
  void echo_to(std::ostream* out) { echo_ = out; }
  void write(std::ostream& out) const;

 private:
  std::vector<Line> lines_;
  std::ostream* echo_ = nullptr;
};

}  // namespace spk
