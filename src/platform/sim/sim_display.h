// The simulated display: cell memory that records a frame into the trace whenever it is
// presented with cells changed since the last frame.
#pragma once

#include <array>
#include <string>

#include "platform/display.h"
#include "platform/machine.h"
#include "platform/sim/trace.h"

namespace spk {

class SimDisplay : public Display {
 public:
  SimDisplay(Machine& machine, Trace& trace, int width = 80, int height = 25)
      : Display(width, height), machine_(machine), trace_(trace) {}

  void present() override;
  void ring_bell() override;

  // The rows as the trace shows them: |glyphs| attribute runs.
  std::string render() const;
  // One row's glyphs as UTF-8, and its bytes.
  std::string row_text(int row) const;
  std::string row_bytes(int row) const;

 private:
  Machine& machine_;
  Trace& trace_;
  std::array<std::array<Cell, kMaxColumns>, kMaxRows> last_{};
  bool recorded_ = false;
};

}  // namespace spk
