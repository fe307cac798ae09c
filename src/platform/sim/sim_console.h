// The simulated standard streams and printer.
#pragma once

#include <string>

#include "platform/console.h"

namespace spk {

class SimConsole : public Console {
 public:
  bool input_redirected() override { return input_redirected_; }
  bool output_redirected() override { return output_redirected_; }
  void write_output(const uint8_t* bytes, size_t n) override {
    output_.append(reinterpret_cast<const char*>(bytes), n);
  }
  std::optional<uint8_t> read_input() override {
    if (input_pos_ >= input_.size()) return std::nullopt;
    return static_cast<uint8_t>(input_[input_pos_++]);
  }
  int write_printer(uint8_t byte) override {
    if (printer_error_ != 0) return printer_error_;
    printer_ += static_cast<char>(byte);
    return 0;
  }

  // Standard input redirected from these bytes.
  void redirect_input(std::string bytes) { input_redirected_ = true; input_ = std::move(bytes); }
  void redirect_output() { output_redirected_ = true; }
  // The error number every printer write fails with (0: the printer takes the bytes).
  void set_printer_error(int error) { printer_error_ = error; }

  const std::string& output() const { return output_; }
  const std::string& printer() const { return printer_; }

 private:
  bool input_redirected_ = false;
  bool output_redirected_ = false;
  std::string input_;
  size_t input_pos_ = 0;
  std::string output_;
  std::string printer_;
  int printer_error_ = 0;
};

}  // namespace spk
