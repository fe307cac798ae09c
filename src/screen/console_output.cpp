/*
 * Writes text, line ends and table messages to standard output, either into the display's cells or
 * to the redirected stream. Each route advances its own column in the shared screen state.
 */
#include "screen/console_output.h"

#include <algorithm>

#include "core/message_table.h"
#include "screen/text_screen.h"

namespace spk {
namespace {

// Redirected, the display does not change: the screen's cursor only counts the rows.
void count_next_row(ScreenState& s) {
  s.cursor_column = 1;
  if (s.cursor_row >= s.view_bottom)
    s.cursor_row = s.view_bottom;
  else
    ++s.cursor_row;
}

}  // namespace

void console_text(Context& ctx, std::string_view bytes) {
  ScreenState& s = ctx.screen;
  if (s.output_redirected) {
    ctx.console.write_output(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The column stops at 255 instead of wrapping: 250 plus 10 bytes gives 255, not 4.
    s.redirected_column = static_cast<uint8_t>(std::min<size_t>(255, s.redirected_column + bytes.size()));
    return;
  }
  for (char c : bytes) {
    // The wrap waits for the next character, so text that just fills the bottom row does not
    // scroll it.
    if (s.cursor_column > s.width) next_text_row(ctx);
    int row = s.cursor_row < 1 ? 1 : (s.cursor_row > s.height ? s.height : s.cursor_row);
    ctx.display.cell(row, s.cursor_column).glyph = static_cast<uint8_t>(c);
    ++s.cursor_column;
  }
  // After a full row the column is width + 1, which is no cell.
  ctx.display.set_cursor(s.cursor_row, std::min<int>(s.cursor_column, s.width));
}

void console_line_end(Context& ctx) {
  ScreenState& s = ctx.screen;
  if (s.output_redirected) {
    const uint8_t crlf[2] = {13, 10};
    ctx.console.write_output(crlf, 2);
    s.redirected_column = 1;
    count_next_row(s);
    return;
  }
  next_text_row(ctx);
  ctx.display.set_cursor(s.cursor_row, s.cursor_column);
}

void print_message(Context& ctx, uint16_t id) {
  console_text(ctx, MessageTable::standard().text_for(id));
}

}  // namespace spk
