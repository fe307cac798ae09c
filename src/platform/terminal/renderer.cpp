#include "platform/terminal/renderer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace spk {
namespace {

constexpr Rgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// Text-mode colour order (blue first) to ANSI order (red first).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

Rgb text_mode_rgb(int colour) { return kPalette[colour & 15]; }
int ansi_colour(int colour) { return kAnsi[colour & 7]; }

ScreenFrame ScreenFrame::from(const Display& d) {
  ScreenFrame f;
  f.rows = d.height();
  f.columns = d.width();
  for (int r = 1; r <= f.rows; ++r)
    for (int c = 1; c <= f.columns; ++c) f.cells[r - 1][c - 1] = d.cell(r, c);
  f.cursor_row = d.cursor_row();
  f.cursor_column = d.cursor_column();
  f.cursor_visible = d.cursor_visible();
  f.cursor_shape = d.cursor_shape();
  f.bells = d.bells();
  return f;
}

void TerminalRenderer::set_terminal_size(int rows, int columns) {
  if (rows != term_rows_ || columns != term_columns_) {
    term_rows_ = rows;
    term_columns_ = columns;
    valid_ = false;
  }
}

std::string TerminalRenderer::fg(int colour) const {
  if (truecolor_) {
    Rgb c = kPalette[colour & 15];
    return "38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  }
  return std::to_string(((colour & 8) ? 90 : 30) + kAnsi[colour & 7]);
}

std::string TerminalRenderer::bg(int colour) const {
  if (truecolor_) {
    Rgb c = kPalette[colour & 7];
    return "48;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  }
  return std::to_string(40 + kAnsi[colour & 7]);
}

std::string TerminalRenderer::sgr_full(uint8_t a) const {
  std::string s = "0;" + fg(a & 15) + ";" + bg((a >> 4) & 7);
  if (a & 0x80) s += ";5";
  return s;
}

void TerminalRenderer::set_attribute(std::string& out, uint8_t a) {
  if (attribute_ == a) return;
  std::string params;
  if (attribute_ < 0) {
    params = sgr_full(a);
  } else {
    auto add = [&](const std::string& p) { params += (params.empty() ? "" : ";") + p; };
    uint8_t old = static_cast<uint8_t>(attribute_);
    if ((old & 15) != (a & 15)) add(fg(a & 15));
    if (((old >> 4) & 7) != ((a >> 4) & 7)) add(bg((a >> 4) & 7));
    if ((old & 0x80) != (a & 0x80)) add((a & 0x80) ? "5" : "25");
  }
  out += "\x1b[" + params + "m";
  attribute_ = a;
}

void TerminalRenderer::move_to(std::string& out, int row, int column) {
  if (row == row_ && column == column_) return;
  if (row == row_ && column_ > 0 && column > column_) {
    int n = column - column_;
    out += n == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(n) + "C";
  } else if (row == row_ + 1 && row_ > 0 && column == 1 && row < term_rows_) {
    out += "\r\n";
  } else if (column == 1) {
    out += "\x1b[" + std::to_string(row) + "H";
  } else {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }
  row_ = row;
  column_ = column;
}

std::string TerminalRenderer::take_over() const {
  // Line ends push whatever the terminal showed into its scrollback.
  std::string out(static_cast<size_t>(std::max(term_rows_, 1)), '\n');
  out += "\x1b[H";
  return out;
}

std::string TerminalRenderer::render(const ScreenFrame& f) {
  std::string body;
  int rows = std::min(f.rows, term_rows_);
  int columns = std::min(f.columns, term_columns_);
  bool full = !valid_ || f.rows != last_.rows || f.columns != last_.columns;
  if (full) {
    body += "\x1b[0m\x1b[H\x1b[2J";
    attribute_ = -1;
    row_ = column_ = 1;
  }
  // Hide the cursor while drawing.
  bool drew = false;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const Cell& cell = f.cells[r - 1][c - 1];
      if (!full && cell == last_.cells[r - 1][c - 1]) continue;
      if (!drew) {
        if (!cursor_visible_known_ || cursor_visible_) body += "\x1b[?25l";
        cursor_visible_known_ = true;
        cursor_visible_ = false;
        drew = true;
      }
      // Rewrite a short run of unchanged cells in the same colours instead of moving.
      if (r == row_ && column_ > 0 && c > column_ && c - column_ <= 4) {
        bool same = true;
        for (int k = column_; k < c; ++k)
          if (f.cells[r - 1][k - 1].attribute != attribute_) same = false;
        if (same) {
          for (int k = column_; k < c; ++k) cp437::append_utf8(body, f.cells[r - 1][k - 1].glyph);
          column_ = c;
        }
      }
      move_to(body, r, c);
      set_attribute(body, cell.attribute);
      cp437::append_utf8(body, cell.glyph);
      column_ = c + 1;
      if (column_ > term_columns_) row_ = column_ = 0;  // pending wrap: position unknown
    }
  }
  std::string out;
  for (; bells_ < f.bells; ++bells_) out += '\a';
  bells_ = f.bells;
  // Cursor: shape, position, visibility.
  if (f.cursor_visible) {
    if (!shape_known_ || cursor_shape_ != f.cursor_shape) {
      body += f.cursor_shape == CursorShape::Insert ? "\x1b[2 q"
              : f.cursor_shape == CursorShape::Underline ? "\x1b[4 q" : "\x1b[0 q";
      cursor_shape_ = f.cursor_shape;
      shape_known_ = true;
    }
    int row = std::clamp(f.cursor_row, 1, std::max(1, rows));
    int column = std::clamp(f.cursor_column, 1, std::max(1, columns));
    move_to(body, row, column);
    if (!cursor_visible_known_ || !cursor_visible_) body += "\x1b[?25h";
    cursor_visible_known_ = true;
    cursor_visible_ = true;
  } else if (!cursor_visible_known_ || cursor_visible_) {
    body += "\x1b[?25l";
    cursor_visible_known_ = true;
    cursor_visible_ = false;
  }
  last_ = f;
  valid_ = true;
  if (body.empty()) return out;
  return out + "\x1b[?2026h" + body + "\x1b[?2026l";
}

std::string TerminalRenderer::give_back(const ScreenFrame& f) {
  std::string out = render(f);
  int row = std::clamp(f.cursor_row, 1, std::max(1, std::min(f.rows, term_rows_)));
  int column = std::clamp(f.cursor_column, 1, std::max(1, std::min(f.columns, term_columns_)));
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  row_ = row;
  column_ = column;
  // The terminal session resets the colours and shows the cursor in its default shape.
  attribute_ = -1;
  cursor_visible_known_ = shape_known_ = true;
  cursor_visible_ = true;
  cursor_shape_ = CursorShape::Default;
  return out;
}

void TerminalRenderer::invalidate() {
  valid_ = false;
  row_ = column_ = 0;
  attribute_ = -1;
  cursor_visible_known_ = shape_known_ = false;
}

}  // namespace spk
