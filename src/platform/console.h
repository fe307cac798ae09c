// Standard input and output, whether each is redirected, and the printer stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace spk {

class Console {
 public:
  virtual ~Console() = default;

  virtual bool input_redirected() = 0;
  virtual bool output_redirected() = 0;
  // Writes bytes to standard output; a failed or short write is ignored.
  virtual void write_output(const uint8_t* bytes, size_t n) = 0;
  // Reads one byte of redirected standard input; nullopt at its end.
  virtual std::optional<uint8_t> read_input() = 0;
  // Writes one byte to the printer stream; returns 0, or the run-time error number
  // the failure maps to.
  virtual int write_printer(uint8_t byte) = 0;
};

}  // namespace spk
