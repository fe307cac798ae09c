#include "platform/terminal/renderer.h"

#include <algorithm>
#include <cstring>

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

// Compares the fields that from copies, so a field added to one belongs in both. memcmp reads a
// whole row starting at cell(r, 1), which needs the cells of a row to lie next to each other in
// Display.
bool ScreenFrame::shows(const Display& d) const {
  static_assert(sizeof(Cell) == 2, "cells compare as bytes");
  if (rows != d.height() || columns != d.width() || cursor_row != d.cursor_row() || cursor_column != d.cursor_column() ||
      cursor_visible != d.cursor_visible() || cursor_shape != d.cursor_shape() || bells != d.bells())
    return false;
  for (int r = 1; r <= rows; ++r)
    if (std::memcmp(cells[r - 1].data(), &d.cell(r, 1), sizeof(Cell) * static_cast<size_t>(columns)) != 0) return false;
  return true;
}

void TerminalRenderer::set_terminal_size(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows != term_rows_ || columns != term_columns_) {
    term_rows_ = rows;
    term_columns_ = columns;
    valid_ = false;
  }
}

// Gives bare SGR parameters for the caller to join. Colour 12 has ANSI number 1, so it becomes 91
// with sixteen colours and 31 with eight, where pen adds bold for the lost bright bit.
std::string TerminalRenderer::fg(int colour) const {
  if (colours_ == ColourMode::TrueColor) {
    Rgb c = kPalette[colour & 15];
    return "38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  }
  if (colours_ == ColourMode::Ansi8) return std::to_string(30 + kAnsi[colour & 7]);
  return std::to_string(((colour & 8) ? 90 : 30) + kAnsi[colour & 7]);
}

std::string TerminalRenderer::bg(int colour) const {
  if (colours_ == ColourMode::TrueColor) {
    Rgb c = kPalette[colour & 7];
    return "48;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  }
  return std::to_string(40 + kAnsi[colour & 7]);
}

TerminalRenderer::Pen TerminalRenderer::pen(uint8_t a) const {
  Pen p;
  int f = a & 15, b = (a >> 4) & 7;
  p.blink = (a & 0x80) != 0;
  if (colours_ == ColourMode::Mono) {
    // As on a monochrome text display: bright is bold, a background reverses, and a
    // foreground in the background's colour hides the glyph.
    p.hidden = f == b;
    // The comparison above keeps the bright bit of f, so 0x77 is hidden while 0x7F shows, bold and
    // reversed.
    p.bold = !p.hidden && (f & 8);
    p.reverse = !p.hidden && b != 0;
    return p;
  }
  p.fg = fg(f);
  p.bg = bg(b);
  p.bold = colours_ == ColourMode::Ansi8 && (f & 8);
  return p;
}

// Starts with 0, which resets everything, so the result does not depend on what was set before:
// 0x9E with sixteen colours gives 0;93;44;5.
std::string TerminalRenderer::sgr_full(uint8_t a) const {
  Pen p = pen(a);
  std::string s = "0";
  for (const std::string* c : {&p.fg, &p.bg})
    if (!c->empty()) s += ";" + *c;
  if (p.bold) s += ";1";
  if (p.blink) s += ";5";
  if (p.reverse) s += ";7";
  return s;
}

// Sends only the differences while the current attribute is known: going from 0x1F to 0x17 costs
// just 37 with sixteen colours and just 22 (bold off) with eight. hidden is not compared, since
// put_glyph handles it for each cell.
void TerminalRenderer::set_attribute(std::string& out, uint8_t a) {
  if (attribute_ == a) return;
  std::string params;
  if (attribute_ < 0) {
    params = sgr_full(a);
  } else {
    auto add = [&](const std::string& p) { params += (params.empty() ? "" : ";") + p; };
    Pen was = pen(static_cast<uint8_t>(attribute_)), now = pen(a);
    if (was.bold && !now.bold) add("22");
    if (was.fg != now.fg) add(now.fg);
    if (was.bg != now.bg) add(now.bg);
    if (!was.bold && now.bold) add("1");
    if (was.blink != now.blink) add(now.blink ? "5" : "25");
    if (was.reverse != now.reverse) add(now.reverse ? "7" : "27");
    if (params.empty()) {  // the same look in this colour mode
      attribute_ = a;
      return;
    }
  }
  out += "\x1b[" + params + "m";
  attribute_ = a;
}

void TerminalRenderer::put_glyph(std::string& out, const Cell& cell) const {
  if (colours_ == ColourMode::Mono && pen(cell.attribute).hidden)
    out += ' ';
  else
    glyphs_.append(out, cell.glyph);
}

bool TerminalRenderer::needs_notice(const ScreenFrame& f) const {
  if (term_columns_ < f.columns || term_rows_ < f.rows - 1) return true;
  if (term_rows_ >= f.rows) return false;
  // Glyphs 32, 0 and 255 count as blank, so a 25-row frame fits 24 rows while its bottom line
  // holds only these, whatever their colours.
  for (int c = 1; c <= f.columns; ++c) {
    uint8_t g = f.cells[f.rows - 1][c - 1].glyph;
    if (g != 32 && g != 0 && g != 255) return true;
  }
  return false;
}

std::string TerminalRenderer::notice_text() const {
  return "speakertest needs a window of 80 x 25; this one is " + std::to_string(term_columns_) + " x " +
         std::to_string(term_rows_);
}

// The relative move and the line end need a known position; with row_ at 0 the move is absolute.
// The line end serves only targets above the terminal's last row, where it cannot scroll, and
// carries its own \r because raw mode turns off output processing.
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

// With 24 rows and the cursor on row 10, the first 14 line ends reach the bottom and the other 10
// scroll rows 1 to 10 away.
std::string TerminalRenderer::take_over() const {
  // Line ends push whatever the terminal showed into its scrollback.
  std::string out(static_cast<size_t>(std::max(term_rows_, 1)), '\n');
  out += "\x1b[H";
  return out;
}

bool TerminalRenderer::render_at_cursor(const ScreenFrame& f, std::string& out) {
  // The terminal's cursor shown where the last frame had it, and nothing else about it
  // changing but its column.
  if (!valid_ || f.rows != last_.rows || f.columns != last_.columns || f.bells != bells_ || notice_ ||
      needs_notice(f) || !cursor_visible_known_ || !cursor_visible_ || !f.cursor_visible || !shape_known_ ||
      cursor_shape_ != f.cursor_shape || row_ != last_.cursor_row || column_ != last_.cursor_column ||
      f.cursor_row != row_ || f.rows > term_rows_ || f.columns > term_columns_)
    return false;
  // The changed cells: one run in the cursor's row that starts at the cursor and ends
  // where the cursor now stands, short of the last column (no wrap).
  const int r = row_ - 1, end = f.cursor_column;
  if (end <= column_ || end > f.columns) return false;
  for (int row = 0; row < f.rows; ++row) {
    bool in_row = row == r;
    for (int c = 0; c < f.columns; ++c) {
      bool in_run = in_row && c + 1 >= column_ && c + 1 < end;
      if (!in_run && f.cells[row][c] != last_.cells[row][c]) return false;
    }
  }
  for (int c = column_; c < end; ++c) {
    set_attribute(out, f.cells[r][c - 1].attribute);
    put_glyph(out, f.cells[r][c - 1]);
  }
  column_ = end;
  last_ = f;
  return true;
}

bool TerminalRenderer::erasable(uint8_t attribute) const {
  if (!erase_fills_colour_ && colours_ != ColourMode::Mono) return false;
  Pen p = pen(attribute);
  return !p.bold && !p.blink && !p.reverse;
}

// Clears the terminal for a full redraw. Where the clear can leave the frame's commonest
// blank (in its colour, and inside the screen: the terminal of the screen's size, or no
// colours at all), the clear is taken as drawn in those blanks and they cost nothing;
// returns false when every cell is to be painted on the terminal's default look.
bool TerminalRenderer::clear(std::string& out, const ScreenFrame& f, int rows, int columns) {
  std::array<int, 256> blanks{};
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      if (const Cell& cell = f.cells[r - 1][c - 1]; cell.glyph == ' ') ++blanks[cell.attribute];
  auto commonest = static_cast<uint8_t>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
  bool inside = colours_ == ColourMode::Mono ||
                (rows == f.rows && columns == f.columns && rows == term_rows_ && columns == term_columns_);
  attribute_ = -1;
  row_ = column_ = 1;
  if (!inside || !erasable(commonest) || blanks[commonest] == 0) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    return false;
  }
  set_attribute(out, commonest);
  out += "\x1b[H\x1b[2J";
  for (auto& row : last_.cells) row.fill(Cell{' ', commonest});
  return true;
}

// Erases the blanks from the column on where that is shorter than writing them: to the
// row's end (EL) where the terminal's row ends with the screen's, else up to the last
// one that changed (ECH). Returns the columns it covered, 0 when it wrote nothing.
int TerminalRenderer::erase_blanks(std::string& out, const ScreenFrame& f, int row, int column, int columns,
                                   bool paint_all) {
  // What a later move from the run's start costs more than one from its end, at most.
  constexpr size_t kMoveFromStart = 2;
  const auto& now = f.cells[row - 1];
  const auto& was = last_.cells[row - 1];
  const Cell blank = now[column - 1];
  if (blank.glyph != ' ' || !erasable(blank.attribute)) return 0;
  int end = column, changed = column;
  for (; end <= columns && now[end - 1] == blank; ++end)
    if (paint_all || was[end - 1] != blank) changed = end;
  bool to_row_end = end > columns && columns == term_columns_;
  int count = changed - column + 1;
  std::string erase = to_row_end ? "\x1b[K" : "\x1b[" + std::to_string(count) + "X";
  if (erase.size() + kMoveFromStart >= static_cast<size_t>(count)) return 0;
  move_to(out, row, column);
  set_attribute(out, blank.attribute);
  out += erase;
  return to_row_end ? end - column : count;
}

void TerminalRenderer::draw_cell(std::string& out, const ScreenFrame& f, int r, int c) {
  const auto& now = f.cells[r - 1];
  // Rewrite a short run of unchanged cells in the same colours instead of moving.
  if (r == row_ && column_ > 0 && c > column_ && c - column_ <= 4) {
    bool same = true;
    for (int k = column_; k < c; ++k)
      if (now[k - 1].attribute != attribute_) same = false;
    if (same) {
      for (int k = column_; k < c; ++k) put_glyph(out, now[k - 1]);
      column_ = c;
    }
  }
  move_to(out, r, c);
  set_attribute(out, now[c - 1].attribute);
  put_glyph(out, now[c - 1]);
  column_ = c + 1;
  if (column_ > term_columns_) row_ = column_ = 0;  // pending wrap: position unknown
}

void TerminalRenderer::draw_cells(std::string& out, const ScreenFrame& f, int rows, int columns, bool paint_all) {
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) {
      if (!paint_all && f.cells[r - 1][c - 1] == last_.cells[r - 1][c - 1]) continue;
      if (int erased = erase_blanks(out, f, r, c, columns, paint_all)) {
        c += erased - 1;
        continue;
      }
      draw_cell(out, f, r, c);
    }
}

std::string TerminalRenderer::render(const ScreenFrame& f) {
  // Typed text at the cursor: the glyphs alone, which move the terminal's cursor along.
  if (std::string typed; render_at_cursor(f, typed)) return typed;
  bool notice = needs_notice(f);
  // With the notice the terminal's last row is the notice's; nothing is written into
  // the last column of that row, so no terminal scrolls or wraps. Never more rows than
  // the screen has, however tall the terminal.
  int rows = std::min(f.rows, notice ? term_rows_ - 1 : term_rows_);
  int columns = std::min(f.columns, term_columns_);
  bool full = !valid_ || notice != notice_ || f.rows != last_.rows || f.columns != last_.columns;
  notice_ = notice;
  std::string drawn;
  bool paint_all = full && !clear(drawn, f, rows, columns);
  draw_cells(drawn, f, rows, columns, paint_all);
  if (notice && full && term_rows_ >= 1 && term_columns_ >= 2) {
    std::string text = notice_text();
    text.resize(static_cast<size_t>(term_columns_ - 1), ' ');
    move_to(drawn, term_rows_, 1);
    set_attribute(drawn, 0x70);
    drawn += text;
    column_ = term_columns_;
  }
  // Hide the cursor while drawing.
  std::string body;
  if (!drawn.empty()) {
    if (!cursor_visible_known_ || cursor_visible_) body += "\x1b[?25l";
    cursor_visible_known_ = true;
    cursor_visible_ = false;
    body += drawn;
  }
  std::string out;
  for (; bells_ < f.bells; ++bells_) out += '\a';
  bells_ = f.bells;
  // Cursor: shape, position, visibility; hidden where it stands outside what is shown.
  bool cursor_shown = f.cursor_visible && f.cursor_row <= rows && f.cursor_column <= columns;
  if (cursor_shown) {
    if (!shape_known_ || cursor_shape_ != f.cursor_shape) {
      body += f.cursor_shape == CursorShape::Insert ? "\x1b[2 q"
              : f.cursor_shape == CursorShape::Underline ? "\x1b[4 q" : "\x1b[0 q";
      cursor_shape_ = f.cursor_shape;
      shape_known_ = true;
    }
    move_to(body, std::max(1, f.cursor_row), std::max(1, f.cursor_column));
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
  int last_row = std::min(f.rows, term_rows_);
  // The reset comes first so that the erased row does not keep the notice's background.
  if (notice_) {
    // The notice goes; the shell's prompt may take its row.
    out += "\x1b[0m\x1b[" + std::to_string(term_rows_) + "H\x1b[2K";
    last_row = term_rows_;
  }
  int row = std::clamp(f.cursor_row, 1, std::max(1, last_row));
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

// bells_ is kept, as clearing it would ring all earlier bells again at the next frame.
void TerminalRenderer::invalidate() {
  valid_ = false;
  row_ = column_ = 0;
  attribute_ = -1;
  cursor_visible_known_ = shape_known_ = false;
}

}  // namespace spk
