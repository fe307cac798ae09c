// The process's standard streams and the printer stream named by SPEAKERTEST_PRINTER.
#pragma once

#include <string>

#include "platform/console.h"

namespace spk {

class HostConsole : public Console {
 public:
  HostConsole();
  ~HostConsole() override;

  bool input_redirected() override { return input_redirected_; }
  bool output_redirected() override { return output_redirected_; }
  void write_output(const uint8_t* bytes, size_t n) override;
  std::optional<uint8_t> read_input() override;
  int write_printer(uint8_t byte) override;

  // The run-time error number a failed write's errno maps to.
  static int device_error(int error);

 private:
  bool input_redirected_;
  bool output_redirected_;
  int printer_fd_ = -1;
};

}  // namespace spk
