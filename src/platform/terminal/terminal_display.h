// The display on a real terminal: present() renders the changed cells in one write.
// It runs on the main thread only, like everything that writes to the terminal.
#pragma once

#include "platform/display.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_session.h"

namespace spk {

class TerminalDisplay : public Display {
 public:
  TerminalDisplay(TerminalSession& session, ColourMode colours, GlyphEncoding glyphs, bool erase_fills_colour);

  void present() override;
  bool has_changes() const override { return invalid_ || !taken_over_ || !shown_.shows(*this); }
  // Reads the terminal's size again and redraws everything at the next present (a
  // resize, a continue after a stop).
  void invalidate() { invalid_ = true; }
  // The session's screen part of the give-back: the last frame finished, the cursor
  // below it.
  std::string leave();

 private:
  TerminalSession& session_;
  TerminalRenderer renderer_;
  bool taken_over_ = false;
  bool invalid_ = false;
  ScreenFrame shown_;  // the last frame presented
  ScreenFrame timed_;  // the cells of the last frame the timing record noted
};

}  // namespace spk
