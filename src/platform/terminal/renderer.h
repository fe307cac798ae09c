// Turns cell frames into terminal output: only the cells that changed since the last
// frame, with few cursor moves and colour changes, in one synchronized update; runs of
// blanks erased (EL, ECH) where the terminal fills erased cells with the background
// colour and that is shorter, and a redraw's clear leaves the commonest blank. A
// terminal smaller than the screen shows what fits, with a notice in its last row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/display.h"
#include "platform/terminal/glyph_encoding.h"
#include "platform/terminal/terminal_profile.h"

namespace spk {

struct ScreenFrame {
  std::array<std::array<Cell, Display::kMaxColumns>, Display::kMaxRows> cells{};
  int rows = 25;
  int columns = 80;
  int cursor_row = 1;
  int cursor_column = 1;
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::Default;
  unsigned bells = 0;

  static ScreenFrame from(const Display& d);
  // Whether from(d) would give this frame.
  bool shows(const Display& d) const;
};

class TerminalRenderer {
 public:
  // erase_fills_colour: erasing (ED, EL, ECH) fills with the current background colour
  // (terminfo's "bce"); without it blanks in colour are written as spaces.
  explicit TerminalRenderer(ColourMode colours = ColourMode::Ansi16, GlyphEncoding glyphs = {},
                            bool erase_fills_colour = false)
      : colours_(colours), glyphs_(std::move(glyphs)), erase_fills_colour_(erase_fills_colour) {}

  // The terminal's size; a change redraws everything at the next frame.
  void set_terminal_size(int rows, int columns);
  // The next frame redraws every cell and sets the cursor: nothing of what the terminal
  // shows is known any more.
  void invalidate();

  // The bytes that bring the terminal from the last frame to this one.
  std::string render(const ScreenFrame& frame);
  // The bytes that move the terminal's earlier contents into its scrollback.
  std::string take_over() const;
  // The bytes that finish the frame and put the cursor at the frame's cursor, for the
  // terminal session to give the terminal back with (it then resets colours and shows
  // the cursor in its default shape, which this renderer takes as known from then on).
  std::string give_back(const ScreenFrame& frame);

  // The SGR parameters of an attribute, as a full set.
  std::string sgr_full(uint8_t attribute) const;

  // Whether the terminal is too small for what the frame shows: below 80 x 25, except
  // that one row short is enough while the bottom line is blank.
  bool needs_notice(const ScreenFrame& frame) const;
  // The notice's text for the terminal's size now.
  std::string notice_text() const;

 private:
  // How an attribute looks in this colour mode.
  struct Pen {
    std::string fg, bg;
    bool bold = false, blink = false, reverse = false;
    bool hidden = false;  // foreground on its own colour: drawn as blanks
  };
  Pen pen(uint8_t attribute) const;
  // A frame whose only change is a run of cells written at the cursor, which then stands
  // after them: appends just those glyphs and true; else false and nothing.
  bool render_at_cursor(const ScreenFrame& frame, std::string& out);
  void move_to(std::string& out, int row, int column);
  void set_attribute(std::string& out, uint8_t attribute);
  void put_glyph(std::string& out, const Cell& cell) const;
  // Whether an erase with this attribute set leaves blanks that look like its blank
  // cells: its background filled, and no bold, blink or reverse (erased cells carry none).
  bool erasable(uint8_t attribute) const;
  bool clear(std::string& out, const ScreenFrame& f, int rows, int columns);
  void draw_cells(std::string& out, const ScreenFrame& f, int rows, int columns, bool paint_all);
  void draw_cell(std::string& out, const ScreenFrame& f, int row, int column);
  int erase_blanks(std::string& out, const ScreenFrame& f, int row, int column, int columns, bool paint_all);
  std::string fg(int colour) const;
  std::string bg(int colour) const;

  ColourMode colours_;
  GlyphEncoding glyphs_;
  bool erase_fills_colour_;
  bool valid_ = false;
  bool notice_ = false;  // the notice is in the terminal's last row
  ScreenFrame last_;
  int term_rows_ = 25;
  int term_columns_ = 80;
  // What the terminal is known to have now.
  int row_ = 0, column_ = 0;  // 0: unknown
  int attribute_ = -1;        // -1: unknown
  bool cursor_visible_known_ = false;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::Default;
  bool shape_known_ = false;
  unsigned bells_ = 0;
};

// A colour of the standard text-mode palette.
struct Rgb { uint8_t r, g, b; };

}  // namespace spk
