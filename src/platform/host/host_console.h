// The process's standard streams and the printer stream named by SPEAKERTEST_PRINTER.
#pragma once

#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/host/standard_streams.h"

namespace spk {

class HostConsole : public Console {
 public:
  explicit HostConsole(const StandardStreams& streams);
  ~HostConsole() override;

  bool input_redirected() override { return input_redirected_; }
  bool output_redirected() override { return output_redirected_; }
  // A stream that is not ready (non-blocking, EAGAIN) is waited for, not taken as
  // its end or a failure.
  void write_output(const uint8_t* bytes, size_t n) override;
  std::optional<uint8_t> read_input() override;
  // The printer is opened without blocking and every write waits at most
  // kPrinterTimeoutMs for it to take the byte: a printer that never answers (a FIFO
  // with no reader, a device that does not take bytes) is a device error, never a hang.
  int write_printer(uint8_t byte) override;

  static constexpr int kPrinterTimeoutMs = 2000;

  // While a stream is waited for, the requests of the signals are still served: when
  // `wake_fd` becomes readable, `serve` runs (on the waiting thread).
  void serve_requests_with(int wake_fd, std::function<void()> serve) {
    wake_fd_ = wake_fd;
    serve_ = std::move(serve);
  }

  // The run-time error number a failed open or write's errno maps to.
  static int device_error(int error);

  // What failed at the printer and why, in English ("printer /x (SPEAKERTEST_PRINTER):
  // No such file or directory"); empty while nothing failed.
  const std::string& printer_failure() const { return printer_failure_; }
  // Whether redirected input ended after line feeds but never held a CR, the byte that
  // ends an answer: input written with Unix line ends.
  bool ended_without_cr() const { return input_ended_ && input_lf_ && !input_cr_; }

 private:
  bool input_redirected_;
  bool output_redirected_;
  // Blocks until `fd` is ready for `events` (or hung up: the next read or write tells),
  // serving requests meanwhile. With a deadline, false once it has passed.
  bool wait_ready(int fd, short events, int timeout_ms = -1);

  // Records why the printer failed; returns the run-time error number.
  int printer_failed(int error, const std::string& why);

  int printer_fd_ = -1;
  std::string printer_failure_;
  bool input_ended_ = false, input_lf_ = false, input_cr_ = false;
  int wake_fd_ = -1;
  std::function<void()> serve_;
};

}  // namespace spk
