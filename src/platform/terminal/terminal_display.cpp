#include "platform/terminal/terminal_display.h"

#include "platform/host/timing_log.h"

namespace spk {

TerminalDisplay::TerminalDisplay(TerminalSession& session, ColourMode colours, GlyphEncoding glyphs,
                                 bool erase_fills_colour)
    : Display(80, 25), session_(session), renderer_(colours, std::move(glyphs), erase_fills_colour) {
  // The terminal's earlier contents go into its scrollback at the first frame, so the
  // screen starts blank with the cursor home.
  cursor_row_ = cursor_column_ = 1;
}

void TerminalDisplay::present() {
  held_.clear();
  if (!session_.has_display() || !session_.taken()) return;
  if (!has_changes()) return;
  show(frame_to_show());
}

bool TerminalDisplay::hold() {
  if (!session_.has_display() || !session_.taken()) return false;
  bool changed = held_.empty() ? has_changes() : !last_held_.shows(*this);
  if (!changed) return false;
  last_held_ = ScreenFrame::from(*this);
  held_.push_back(frame_to_show());
  return true;
}

void TerminalDisplay::present_held() {
  if (held_.empty()) return;
  ScreenFrame frame = std::move(held_.front());
  held_.pop_front();
  if (session_.has_display() && session_.taken()) show(frame);
}

void TerminalDisplay::show(const ScreenFrame& frame) {
  // The size changes only with a resize (or while stopped), and both invalidate.
  if (invalid_ || !taken_over_) {
    int rows, columns;
    session_.size(rows, columns);
    renderer_.set_terminal_size(rows, columns);
  }
  if (invalid_) {
    renderer_.invalidate();
    invalid_ = false;
  }
  std::string out;
  if (!taken_over_) {
    out = renderer_.take_over();
    taken_over_ = true;
  }
  out += renderer_.render(frame);
  shown_ = frame;
  shown_.bells = bells();  // the bells held back are done with
  // Cut short by a request: what the terminal shows is unknown, so the next frame draws all.
  if (!session_.write(out)) invalid_ = true;
#ifdef SPK_TIMING_LOG
  if (frame.cells != timed_.cells) {
    timing::frame(timing::now_ns());
    timed_ = frame;
  }
#endif
}

std::string TerminalDisplay::leave() {
  if (!taken_over_) return {};
  int rows, columns;
  session_.size(rows, columns);
  renderer_.set_terminal_size(rows, columns);
  if (invalid_) {
    renderer_.invalidate();
    invalid_ = false;
  }
  return renderer_.give_back(frame_to_show());
}

ScreenFrame TerminalDisplay::frame_to_show() {
  ScreenFrame frame = ScreenFrame::from(*this);
  if (frame.bells != bells_asked_) {
    bells_asked_ = frame.bells;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ring_ >= kBellGap) {
      ++bells_rung_;
      last_ring_ = now;
    }
  }
  frame.bells = bells_rung_;
  return frame;
}

}  // namespace spk
