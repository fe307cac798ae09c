// The display on a real terminal: present() renders the changed cells in one write.
#pragma once

#include <mutex>

#include "platform/display.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal.h"

namespace spk {

class TerminalDisplay : public Display {
 public:
  TerminalDisplay(Terminal& terminal, bool truecolor);

  void present() override;
  // Redraws everything at the next present (a resize, a continue after a stop).
  void invalidate();
  // Gives the terminal back: the last frame stays, the cursor is shown below it.
  void give_back();

 private:
  void write(const std::string& bytes);

  Terminal& terminal_;
  TerminalRenderer renderer_;
  std::mutex mutex_;
  bool taken_over_ = false;
  bool invalid_ = false;
  ScreenFrame timed_;  // the cells of the last frame the timing record noted
};

}  // namespace spk
