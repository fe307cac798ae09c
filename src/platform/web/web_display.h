// The page's display: the simulated display's cells and record, and every presented
// state (cells and cursor) kept with its time, so that the page shows it when the audio
// output has played up to that time: the screen in step with what is heard.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/sim/sim_display.h"

namespace spk {

struct ScreenImage {
  uint64_t cycle = 0;
  std::array<std::array<Cell, Display::kMaxColumns>, Display::kMaxRows> cells{};
  int width = 80, height = 25;
  int cursor_row = 1, cursor_column = 1;
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::Default;
  unsigned bells = 0;  // bells rung up to this image
  bool operator==(const ScreenImage& o) const {
    return cells == o.cells && width == o.width && height == o.height && cursor_row == o.cursor_row &&
           cursor_column == o.cursor_column && cursor_visible == o.cursor_visible &&
           cursor_shape == o.cursor_shape && bells == o.bells;
  }
};

class WebDisplay : public SimDisplay {
 public:
  WebDisplay(Machine& machine, Trace& trace) : SimDisplay(machine, trace), machine_(machine) {}

  void present() override;
  void ring_bell() override;

  // The latest image due by the given cycle, taking it and every earlier one.
  std::optional<ScreenImage> take_due(uint64_t cycle);
  // When the next image is due.
  std::optional<uint64_t> next_due() const;

 private:
  void keep_image();

  Machine& machine_;
  ScreenImage last_;
  bool kept_ = false;
  std::deque<ScreenImage> images_;
};

}  // namespace spk
