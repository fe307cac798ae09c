// The display on a real terminal: present() renders the changed cells in one write.
// It runs on the main thread only, like everything that writes to the terminal.
#pragma once

#include <chrono>
#include <deque>

#include "platform/display.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_session.h"

namespace spk {

class TerminalDisplay : public Display {
 public:
  TerminalDisplay(TerminalSession& session, ColourMode colours, GlyphEncoding glyphs, bool erase_fills_colour);

  void present() override;
  bool has_changes() const override { return invalid_ || !taken_over_ || !shown_.shows(*this); }
  bool hold() override;
  void present_held() override;
  // Reads the terminal's size again and redraws everything at the next present (a
  // resize, a continue after a stop).
  void invalidate() { invalid_ = true; }
  // The session's screen part of the give-back: the last frame finished, the cursor
  // below it.
  std::string leave();

  // The terminal rings at most once in this time: a flood of refused keys is a few bells
  // a second, not one for each.
  static constexpr std::chrono::milliseconds kBellGap{250};

 private:
  // The frame of the cells now, with the bells the terminal is to have rung by then.
  ScreenFrame frame_to_show();
  void show(const ScreenFrame& frame);

  TerminalSession& session_;
  TerminalRenderer renderer_;
  bool taken_over_ = false;
  bool invalid_ = false;
  ScreenFrame shown_;  // the last frame presented
  std::deque<ScreenFrame> held_;  // kept to be shown later, oldest first
  ScreenFrame last_held_;         // the cells of the newest of them as the display had them
  ScreenFrame timed_;  // the cells of the last frame the timing record noted
  unsigned bells_asked_ = 0;  // the display's bells as last presented
  unsigned bells_rung_ = 0;   // the bells sent to the terminal
  std::chrono::steady_clock::time_point last_ring_{};
};

}  // namespace spk
