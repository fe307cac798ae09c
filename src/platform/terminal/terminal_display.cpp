#include "platform/terminal/terminal_display.h"

#include "platform/host/timing_log.h"

namespace spk {

TerminalDisplay::TerminalDisplay(Terminal& terminal, bool truecolor)
    : Display(80, 25), terminal_(terminal), renderer_(truecolor) {
  // The terminal's earlier contents go into its scrollback at the first frame, so the
  // screen starts blank with the cursor home.
  cursor_row_ = cursor_column_ = 1;
}

void TerminalDisplay::write(const std::string& bytes) {
  if (bytes.empty()) return;
  terminal_.write_all(bytes);
}

void TerminalDisplay::invalidate() {
  std::lock_guard<std::mutex> g(mutex_);
  invalid_ = true;
}

void TerminalDisplay::present() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!terminal_.has_display()) return;
  int rows, columns;
  terminal_.size(rows, columns);
  renderer_.set_terminal_size(rows, columns);
  if (invalid_) {
    renderer_.invalidate();
    invalid_ = false;
  }
  std::string out;
  if (!taken_over_) {
    out = renderer_.take_over();
    taken_over_ = true;
    terminal_.set_give_back_bytes("\x1b[0m\x1b[?2026l\x1b[0 q\x1b[?25h\r\n");
  }
  ScreenFrame frame = ScreenFrame::from(*this);
  out += renderer_.render(frame);
  write(out);
#ifdef SPK_TIMING_LOG
  if (frame.cells != timed_.cells) {
    timing::frame(timing::now_ns());
    timed_ = frame;
  }
#endif
}

void TerminalDisplay::give_back() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!terminal_.has_display() || !taken_over_) return;
  int rows, columns;
  terminal_.size(rows, columns);
  renderer_.set_terminal_size(rows, columns);
  write(renderer_.give_back(ScreenFrame::from(*this)));
}

}  // namespace spk
