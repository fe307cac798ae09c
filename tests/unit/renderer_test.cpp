// The renderer's output fed into a real terminal emulator (libvterm): every cell's
// glyph, colours and blink, and the cursor, must be what the display's cells say.
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <tuple>
#include <vector>

#include "frame/program.h"
#include "platform/cp437.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_tone.h"
#include "script/show.h"

namespace spk {
namespace {

// A libvterm terminal that takes the renderer's bytes and answers questions about the picture.
// Rows and columns count from 1, as in Display, while libvterm counts from 0. Cursor visibility,
// cursor shape and bells arrive through callbacks that hold this object's address, so it must stay
// where it was constructed.
class Emulator {
 public:
  Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // The screen keeps a pointer to this table, so the table has to outlive the constructor. All
    // emulators share it; the user pointer tells the callbacks which one is meant.
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
      auto* self = static_cast<Emulator*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
      if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = val->number;
      return 1;
    };
    callbacks.bell = [](void* user) -> int {
      ++static_cast<Emulator*>(user)->bells;
      return 1;
    };
    // The callbacks are set before the reset so that the properties the reset announces already
    // reach this object.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  // The screen belongs to the terminal and goes with it, so only vt_ is freed.
  ~Emulator() { vterm_free(vt_); }

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  std::pair<int, int> cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row + 1, p.col + 1};
  }

  bool cursor_visible = true;
  int cursor_shape = 0;
  int bells = 0;

 private:
  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
};

// The standard text-mode palette, stated here on its own: colour number to its name, its
// RGB value, and the ANSI colour a 16-colour terminal shows it in (the orders differ: the
// text mode counts blue first, ANSI red first; 8 to 15 are the bright ANSI colours).
struct PaletteEntry {
  const char* name;
  uint32_t rgb;
  int ansi;
};
// The ansi column equals the colour number with bits 0 and 2 swapped: 1 (blue) becomes 4, 6
// (brown) becomes 3, 14 (yellow) becomes 11. It is written out so that the expected values do not
// come from a calculation.
constexpr PaletteEntry kPalette[16] = {
    {"black", 0x000000, 0},        {"blue", 0x0000AA, 4},          {"green", 0x00AA00, 2},
    {"cyan", 0x00AAAA, 6},         {"red", 0xAA0000, 1},           {"magenta", 0xAA00AA, 5},
    {"brown", 0xAA5500, 3},        {"light grey", 0xAAAAAA, 7},    {"dark grey", 0x555555, 8},
    {"light blue", 0x5555FF, 12},  {"light green", 0x55FF55, 10},  {"light cyan", 0x55FFFF, 14},
    {"light red", 0xFF5555, 9},    {"light magenta", 0xFF55FF, 13}, {"yellow", 0xFFFF55, 11},
    {"white", 0xFFFFFF, 15},
};

std::string hex_rgb(uint32_t rgb) {
  // Eight bytes hold "#", six digits and the closing zero, so the value must stay within 24 bits.
  char s[8];
  snprintf(s, sizeof s, "#%06X", static_cast<unsigned>(rgb));
  return s;
}
// Reads the red, green and blue members, which hold a colour only while c is in RGB form, not
// indexed.
std::string hex_rgb(const VTermColor& c) {
  return hex_rgb(static_cast<uint32_t>(c.rgb.red) << 16 | static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue);
}

// Compares the emulator's picture with the display's cells.
void expect_same(const Emulator& e, const Display& d, ColourMode mode, const std::string& where) {
  // The loops cover the display's size, so the terminal must be at least that large. A failed
  // ASSERT leaves only this function; callers that loop have to look for the failure themselves.
  for (int r = 1; r <= d.height(); ++r) {
    for (int c = 1; c <= d.width(); ++c) {
      const Cell& want = d.cell(r, c);
      VTermScreenCell got = e.cell(r, c);
      // The low four bits are the foreground, the next three the background and the top bit is
      // blink. 0x9E is yellow (14) on blue (1), blinking.
      int fg = want.attribute & 15, bg = (want.attribute >> 4) & 7;
      // Without colours a foreground in its background's colour hides the glyph.
      bool hidden = mode == ColourMode::Mono && fg == bg;
      char32_t glyph = hidden ? U' ' : cp437::to_unicode(want.glyph);
      // The emulator reports 0 for a cell that was never written and 32 for a written space. Where
      // a blank is wanted either passes, and any other character is compared with 32 and fails.
      ASSERT_EQ(got.chars[0], glyph == U' ' ? (got.chars[0] == 0 ? 0u : 32u) : glyph)
          << where << " glyph at " << r << "," << c;
      if (mode == ColourMode::TrueColor) {
        ASSERT_TRUE(VTERM_COLOR_IS_RGB(&got.fg)) << where;
        ASSERT_EQ(hex_rgb(got.fg), hex_rgb(kPalette[fg].rgb))
            << where << " at " << r << "," << c << ": foreground " << fg << " (" << kPalette[fg].name << ")";
        ASSERT_EQ(hex_rgb(got.bg), hex_rgb(kPalette[bg].rgb))
            << where << " at " << r << "," << c << ": background " << bg << " (" << kPalette[bg].name << ")";
      } else if (mode == ColourMode::Mono) {
        ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&got.fg)) << where << " at " << r << "," << c;
        ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) << where << " at " << r << "," << c;
        // Without colours, bold stands for a bright foreground and reverse for any background
        // other than black. A hidden cell is a plain blank with neither.
        ASSERT_EQ(got.attrs.bold != 0, !hidden && (fg & 8)) << where << " bold at " << r << "," << c;
        ASSERT_EQ(got.attrs.reverse != 0, !hidden && bg != 0) << where << " reverse at " << r << "," << c;
      } else {
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg)) << where << " at " << r << "," << c;
        ASSERT_FALSE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) << "every cell carries its background";
        // With 8 colours the bright ones are the dark ones (ANSI 0 to 7) in bold.
        int ansi_fg = mode == ColourMode::Ansi8 ? kPalette[fg].ansi & 7 : kPalette[fg].ansi;
        ASSERT_EQ(static_cast<int>(got.fg.indexed.idx), ansi_fg)
            << where << " at " << r << "," << c << ": ANSI colour of foreground " << fg << " (" << kPalette[fg].name << ")";
        ASSERT_EQ(static_cast<int>(got.bg.indexed.idx), kPalette[bg].ansi)
            << where << " at " << r << "," << c << ": ANSI colour of background " << bg << " (" << kPalette[bg].name << ")";
        ASSERT_EQ(got.attrs.bold != 0, mode == ColourMode::Ansi8 && (fg & 8)) << where << " bold at " << r << "," << c;
      }
      ASSERT_EQ(got.attrs.blink != 0, (want.attribute & 0x80) != 0) << where;
    }
  }
  // A hidden cursor may be left anywhere, so position and shape count only while it is shown. For
  // shapes other than Insert and Underline the emulator's value is compared with itself and
  // passes.
  if (d.cursor_visible()) {
    EXPECT_EQ(e.cursor(), std::make_pair(d.cursor_row(), d.cursor_column())) << where;
    EXPECT_EQ(e.cursor_shape, d.cursor_shape() == CursorShape::Insert ? VTERM_PROP_CURSORSHAPE_BLOCK
                              : d.cursor_shape() == CursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                              : e.cursor_shape) << where;
  }
  EXPECT_EQ(e.cursor_visible, d.cursor_visible()) << where;
}

// A display that renders every frame into the emulator and checks it.
class CheckedDisplay : public Display {
 public:
  CheckedDisplay(ColourMode mode, int term_rows, int term_columns, bool erase_fills_colour = true)
      : renderer(mode, {}, erase_fills_colour), emulator(term_rows, term_columns), mode_(mode) {
    renderer.set_terminal_size(term_rows, term_columns);
    emulator.feed(renderer.take_over());
  }
  void present() override {
    std::string out = renderer.render(ScreenFrame::from(*this));
    bytes += out.size();
    full += full_size();
    emulator.feed(out);
    ++frames;
    // The first frame that differs is the one to read about.
    if (!::testing::Test::HasFailure()) expect_same(emulator, *this, mode_, "frame " + std::to_string(frames));
  }
  size_t full_size() {
    TerminalRenderer fresh(mode_);
    return fresh.render(ScreenFrame::from(*this)).size();
  }
  TerminalRenderer renderer;
  Emulator emulator;
  size_t bytes = 0, full = 0;
  int frames = 0;

 private:
  ColourMode mode_;
};

constexpr ColourMode kModes[] = {ColourMode::Ansi16, ColourMode::TrueColor, ColourMode::Ansi8, ColourMode::Mono};

// Every frame, on a terminal whose erasing fills with the background colour (which the
// emulator does) and on one told it does not (blanks then written as spaces).
TEST(Renderer, EveryFrameOfTheShow) {
  for (auto [mode, erase_fills_colour] : {std::pair{ColourMode::Ansi16, true}, {ColourMode::TrueColor, true},
                                          {ColourMode::Ansi8, true}, {ColourMode::Mono, true},
                                          {ColourMode::Ansi16, false}, {ColourMode::Mono, false}}) {
    SCOPED_TRACE(std::string("colour mode ") + std::to_string(static_cast<int>(mode)) +
                 (erase_fills_colour ? ", erase fills colour" : ", no erase in colour"));
    Trace trace;
    SimMachine machine;
    CheckedDisplay display(mode, 25, 80, erase_fills_colour);
    SimTone tone(machine, trace);
    SimKeyboard keyboard(machine, trace);
    SimConsole console;
    machine.set_display(&display);
    keyboard.add_answer("j");
    keyboard.add_answer("j");
    keyboard.set_auto_keys(true);
    Context ctx(machine, tone, display, keyboard, console);
    start_program(ctx, run_test_show);
    EXPECT_GT(display.frames, 100);
    EXPECT_LT(display.bytes * 5, display.full) << "changed cells only: a fraction of full redraws";
  }
}

// Every colour as foreground and (0 to 7) as background, blinking and not.
TEST(Renderer, TheSixteenColours) {
  for (ColourMode mode : kModes) {
    CheckedDisplay d(mode, 25, 80);
    // The foreground picks the row and the background the column, with the blinking copy ten
    // columns to the right. Yellow on blue is 0x1E in row 15, column 2, and 0x9E in column 12.
    for (int fg = 0; fg < 16; ++fg)
      for (int bg = 0; bg < 8; ++bg) {
        d.cell(1 + fg, 1 + bg) = Cell{'x', static_cast<uint8_t>(bg << 4 | fg)};
        d.cell(1 + fg, 11 + bg) = Cell{'x', static_cast<uint8_t>(0x80 | bg << 4 | fg)};
      }
    d.present();
    // The ASSERTs inside present() do not end this test, so it stops here itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Random cells, and random runs of blanks in one colour (as a line cleared in colour),
// on a terminal wider and taller than the screen and on one of its size (where a run to
// the row's end and the redraw's clear can erase in colour).
TEST(Renderer, RandomCellChanges) {
  std::mt19937 rng(7);
  for (auto [mode, erase_fills_colour] : {std::pair{ColourMode::Ansi16, true}, {ColourMode::TrueColor, true},
                                          {ColourMode::Ansi8, true}, {ColourMode::Mono, true},
                                          {ColourMode::Ansi16, false}})
    for (auto [term_rows, term_columns] : {std::pair{30, 100}, {25, 80}}) {
      CheckedDisplay d(mode, term_rows, term_columns, erase_fills_colour);
      for (int round = 0; round < 300; ++round) {
        int changes = static_cast<int>(rng() % 40);
        for (int i = 0; i < changes; ++i) {
          int r = 1 + static_cast<int>(rng() % 25), c = 1 + static_cast<int>(rng() % 80);
          d.cell(r, c) = Cell{static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng() % 256)};
        }
        for (int runs = static_cast<int>(rng() % 4); runs > 0; --runs) {
          int r = 1 + static_cast<int>(rng() % 25), from = 1 + static_cast<int>(rng() % 80);
          int to = rng() % 2 ? 80 : from + static_cast<int>(rng() % static_cast<unsigned>(81 - from));
          auto attribute = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : (rng() % 8) << 4 | 7);
          for (int c = from; c <= to; ++c) d.cell(r, c) = Cell{' ', attribute};
        }
        if (round % 5 == 0) {
          d.set_cursor(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 80));
          d.set_cursor_visible(rng() % 2);
          d.set_cursor_shape(rng() % 2 ? CursorShape::Insert : CursorShape::Underline);
        }
        if (round % 50 == 0) d.renderer.invalidate();
        d.present();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
}

// Rows 1 to 24 each full of one letter; row 25 blank or holding the key line's numbers.
Display lettered_screen(bool key_line) {
  Display d;
  // Row 1 holds B, row 23 X and row 24 Y ('A' + 24). Neighbouring rows differ, so a picture
  // scrolled by one row shows the wrong letters.
  for (int row = 1; row <= 24; ++row)
    for (int c = 1; c <= 80; ++c) d.cell(row, c) = Cell{static_cast<uint8_t>('A' + row % 26), 0x07};
  if (key_line)
    for (int field = 0; field < 10; ++field) d.cell(25, 1 + field * 8).glyph = static_cast<uint8_t>('0' + field);
  d.set_cursor_visible(false);
  return d;
}

// The cast to char suits only ASCII; the lettered screens and the notice contain nothing else.
// Cells never written read as blanks.
std::string emulator_row(const Emulator& e, int row, int columns) {
  std::string s;
  for (int c = 1; c <= columns; ++c) {
    uint32_t ch = e.cell(row, c).chars[0];
    s += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  return s;
}

TEST(Renderer, ASmallerTerminalShowsWhatFitsWithANoticeInItsLastRow) {
  struct Case {
    int rows, columns;
    bool key_line, notice;
  } cases[] = {
      {20, 60, false, true}, {10, 40, true, true},  {24, 80, true, true},   {24, 80, false, false},
      {24, 79, false, true}, {25, 80, true, false}, {30, 100, true, false}, {23, 80, false, true},
      // Taller than the screen and too narrow: the rows below the screen stay blank.
      {60, 70, true, true},  {1000, 79, true, true}, {51, 79, false, true}, {2, 1, false, true},
      {1, 1, false, true},   {1, 2, true, true},    {1, 80, false, true},  {3, 2, false, true},
  };
  for (const Case& k : cases) {
    std::string where = std::to_string(k.columns) + " x " + std::to_string(k.rows) + (k.key_line ? " key line" : "");
    TerminalRenderer r;
    r.set_terminal_size(k.rows, k.columns);
    Display d = lettered_screen(k.key_line);
    Emulator e(k.rows, k.columns);
    e.feed(r.take_over());
    e.feed(r.render(ScreenFrame::from(d)));
    int shown_rows = std::min(25, k.notice ? k.rows - 1 : k.rows);
    int shown_columns = std::min(80, k.columns);
    // Rows 1.. of the screen, cut at the terminal's width; nothing scrolled.
    for (int row = 1; row <= shown_rows; ++row) {
      std::string want;
      for (int c = 1; c <= shown_columns; ++c) {
        uint8_t g = d.cell(row, c).glyph;
        want += g == 0 ? ' ' : static_cast<char>(g);
      }
      ASSERT_EQ(emulator_row(e, row, shown_columns), want) << where << ", row " << row;
    }
    for (int row = shown_rows + 1; row < k.rows; ++row)
      ASSERT_EQ(emulator_row(e, row, k.columns), std::string(static_cast<size_t>(k.columns), ' '))
          << where << ", row " << row << " below what is shown";
    if (k.columns < 2) continue;  // no room for the notice: nothing but the screen's first cell
    std::string last = emulator_row(e, k.rows, k.columns);
    std::string notice = "speakertest needs a window of 80 x 25; this one is " + std::to_string(k.columns) + " x " +
                         std::to_string(k.rows);
    if (k.notice) {
      notice.resize(std::min<size_t>(notice.size(), static_cast<size_t>(k.columns - 1)));
      EXPECT_EQ(last.substr(0, notice.size()), notice) << where;
      EXPECT_EQ(last.back(), ' ') << where << ": the last cell stays empty, nothing wraps";
    } else {
      EXPECT_EQ(last.find("speakertest"), std::string::npos) << where;
    }
  }
}

// The rows a frame's output addresses (ESC [ row H and ESC [ row ; column H).
std::vector<std::pair<int, int>> addressed_cells(const std::string& out) {
  std::vector<std::pair<int, int>> cells;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'H' || end == at + 2) continue;
    std::string params = out.substr(at + 2, end - at - 2);
    size_t semi = params.find(';');
    int row = std::stoi(params.substr(0, semi));
    int column = semi == std::string::npos ? 1 : std::stoi(params.substr(semi + 1));
    cells.emplace_back(row, column);
  }
  return cells;
}

TEST(Renderer, TerminalsOfEverySizeGetOnlyTheScreensRowsAndTheNotice) {
  // Sizes too large for an emulator: the cursor addresses stay within the screen's 25
  // rows and 80 columns and the terminal, but for the notice's row (a terminal one column
  // wide has no room for its text; the give-back still blanks that row).
  struct Case {
    int rows, columns;
    bool notice_row, notice;
  } cases[] = {{65535, 65535, false, false}, {65535, 1, true, false}, {1, 65535, true, true},
               {65535, 79, true, true},      {4000, 80, false, false}};
  for (const Case& k : cases) {
    std::string where = std::to_string(k.columns) + " x " + std::to_string(k.rows);
    TerminalRenderer r;
    r.set_terminal_size(k.rows, k.columns);
    Display d = lettered_screen(true);
    d.set_cursor_visible(true);
    d.set_cursor(25, 80);
    std::string out = r.take_over() + r.render(ScreenFrame::from(d)) + r.give_back(ScreenFrame::from(d));
    int max_row = std::min(25, k.rows), max_column = std::min(80, k.columns);
    for (auto [row, column] : addressed_cells(out)) {
      if (k.notice_row && row == k.rows && column == 1) continue;
      EXPECT_LE(row, max_row) << where;
      EXPECT_LE(column, max_column) << where;
    }
    EXPECT_EQ(out.find("speakertest needs") != std::string::npos, k.notice) << where;
  }
}

TEST(Renderer, TheNoticeGoesWhenTheWindowIsLargeEnoughOrTheKeyLineOff) {
  TerminalRenderer r;
  Display d = lettered_screen(false);
  Emulator e(20, 60);
  r.set_terminal_size(20, 60);
  e.feed(r.take_over());
  e.feed(r.render(ScreenFrame::from(d)));
  ASSERT_EQ(emulator_row(e, 20, 11), "speakertest");
  // Resized to 80 x 25: the whole screen, no notice.
  e.resize(25, 80);
  // Emulator and renderer are told the new size separately and must agree, or the positions would
  // no longer match.
  r.set_terminal_size(25, 80);
  e.feed(r.render(ScreenFrame::from(d)));
  expect_same(e, d, ColourMode::Ansi16, "80 x 25");
  // 80 x 24: the notice comes with the key line and goes with it.
  e.resize(24, 80);
  r.set_terminal_size(24, 80);
  e.feed(r.render(ScreenFrame::from(d)));
  // Row 25 is blank, so losing it brings no notice, and row 24 shows its own letter Y.
  EXPECT_EQ(emulator_row(e, 24, 80), std::string(80, 'Y'));
  d = lettered_screen(true);
  e.feed(r.render(ScreenFrame::from(d)));
  EXPECT_EQ(emulator_row(e, 24, 11), "speakertest");
  EXPECT_EQ(emulator_row(e, 23, 80), std::string(80, 'X'));
  d = lettered_screen(false);
  e.feed(r.render(ScreenFrame::from(d)));
  // Row 24 is the same in both displays, yet it has to be drawn again because the notice had
  // covered it. Comparing display cells alone would leave the notice standing.
  EXPECT_EQ(emulator_row(e, 24, 80), std::string(80, 'Y'));
}

TEST(Renderer, ACursorOutsideWhatIsShownIsHidden) {
  TerminalRenderer r;
  r.set_terminal_size(20, 60);
  Emulator e(20, 60);
  Display d = lettered_screen(false);
  d.set_cursor_visible(true);
  // In a 20 x 60 terminal the notice takes row 20, so the screen shows in rows 1 to 19 and columns
  // 1 to 60. The cases are one column too far right, on the notice, in the last visible cell and
  // below the window. The third also shows that a hidden cursor comes back.
  for (auto [row, column, shown] : {std::tuple{5, 61, false}, {20, 1, false}, {19, 60, true}, {24, 10, false}}) {
    d.set_cursor(row, column);
    e.feed(r.render(ScreenFrame::from(d)));
    EXPECT_EQ(e.cursor_visible, shown) << row << "," << column;
    if (shown) {
      EXPECT_EQ(e.cursor(), std::make_pair(row, column));
    }
  }
}

TEST(Renderer, GlyphsInTheTerminalsCharacterSet) {
  Display d;
  // The bytes are code page 437: 0x81 is the umlaut, followed after the word by a full block, a
  // double-line corner and a smiling face. A character set without them gets #, + and o, and plain
  // ASCII also gets u for the umlaut.
  const uint8_t text[] = {'d', 'r', 0x81, 'c', 'k', 'e', 'n', ' ', 0xDB, 0xC9, 0x01};
  for (size_t i = 0; i < sizeof text; ++i) d.cell(1, 1 + static_cast<int>(i)).glyph = text[i];
  d.set_cursor_visible(false);
  struct Case {
    const char* codeset;
    std::string want;
  } cases[] = {
      {"ISO-8859-1", "dr\xFC" "cken #+o"},
      {"ANSI_X3.4-1968", "drucken #+o"},
      {"UTF-8", "drücken █╔☺"},
  };
  for (const Case& c : cases) {
    TerminalRenderer r(ColourMode::Ansi16, GlyphEncoding::for_charset(c.codeset));
    std::string out = r.render(ScreenFrame::from(d));
    // The cells lie side by side with one attribute, so the text is expected in one piece without
    // control sequences in between.
    EXPECT_NE(out.find(c.want), std::string::npos) << c.codeset;
  }
}

TEST(Renderer, OnlyChangedCellsAndOneBracket) {
  TerminalRenderer r;
  Display d;
  d.set_cursor_visible(false);
  // The first frame draws everything and becomes the state that later frames are compared with;
  // its output does not matter here.
  r.render(ScreenFrame::from(d));
  EXPECT_EQ(r.render(ScreenFrame::from(d)), "") << "nothing changed, nothing written";
  d.cell(3, 10).glyph = 'x';
  std::string out = r.render(ScreenFrame::from(d));
  EXPECT_EQ(out.find("\x1b[?2026h"), 0u);
  // The closing sequence is 8 bytes long, so this places it at the very end.
  EXPECT_EQ(out.rfind("\x1b[?2026l"), out.size() - 8);
  EXPECT_NE(out.find("\x1b[3;10Hx"), std::string::npos);
  // Cursor position 3;10 and the glyph are enough: the attribute is unchanged, so no colour
  // sequence is written.
  EXPECT_EQ(out, "\x1b[?2026h\x1b[3;10Hx\x1b[?2026l");
}

// Typing at the cursor writes the typed glyphs alone (after a colour change where one
// is needed), with no bracket and no cursor hidden; any other change takes the usual way
// (empty "want": a synchronized update).
TEST(Renderer, TextTypedAtTheCursorIsJustItsGlyphs) {
  struct Case {
    const char* what;
    void (*type)(Display&);
    std::string want;
  };
  const Case cases[] = {
      {"one key", [](Display& d) { d.cell(5, 10) = Cell{'j', 0x07}; d.set_cursor(5, 11); }, "j"},
      {"a pasted run", [](Display& d) {
         d.cell(5, 10) = Cell{'a', 0x07}; d.cell(5, 11) = Cell{'b', 0x07}; d.set_cursor(5, 12); }, "ab"},
      {"another colour", [](Display& d) { d.cell(5, 10) = Cell{'n', 0x1e}; d.set_cursor(5, 11); }, "\x1b[93;44mn"},
      {"and a change elsewhere", [](Display& d) {
         d.cell(5, 10) = Cell{'j', 0x07}; d.cell(1, 1) = Cell{'x', 0x07}; d.set_cursor(5, 11); }, ""},
      {"a cursor that does not follow", [](Display& d) { d.cell(5, 10) = Cell{'j', 0x07}; }, ""},
      {"into the last column", [](Display& d) { d.set_cursor(5, 80); d.present(); d.cell(5, 80) = Cell{'j', 0x07}; }, ""},
  };
  for (const Case& c : cases) {
    CheckedDisplay d(ColourMode::Ansi16, 25, 80);
    d.set_cursor(5, 10);
    d.set_cursor_visible(true);
    d.present();
    c.type(d);
    std::string out = d.renderer.render(ScreenFrame::from(d));
    if (c.want.empty())
      EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u) << c.what << ": " << out;
    else
      EXPECT_EQ(out, c.want) << c.what;
    d.emulator.feed(out);
    expect_same(d.emulator, d, ColourMode::Ansi16, c.what);
  }
}

// A title on blank rows, the screen's usual look after a clear.
Display titled_screen(uint8_t blank_attribute) {
  Display d;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) d.cell(r, c) = Cell{' ', blank_attribute};
  const std::string title = "Lautsprechertest";
  for (size_t i = 0; i < title.size(); ++i) d.cell(1, 31 + static_cast<int>(i)).glyph = static_cast<uint8_t>(title[i]);
  d.set_cursor_visible(false);
  return d;
}

size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The redraw clears in the blanks' colour and writes only the title: the 24 blank rows
// and the rest of the title's row cost nothing (a row of spaces alone is 80 bytes).
// Blanks that a later frame brings are erased, to the row's end or over their run.
TEST(Renderer, BlanksAreErasedInTheirColour) {
  for (uint8_t blank : {uint8_t{0x07}, uint8_t{0x1E}}) {
    CheckedDisplay d(ColourMode::Ansi16, 25, 80);
    static_cast<Display&>(d) = titled_screen(blank);
    d.present();
    EXPECT_LE(d.bytes, 70u) << "attribute " << int(blank);
    d.renderer.invalidate();
    d.present();
    EXPECT_LE(d.bytes, 140u) << "a redraw again";
    for (int c = 31; c <= 46; ++c) d.cell(1, c).glyph = ' ';  // the title goes
    for (int c = 1; c <= 60; ++c) d.cell(12, c) = Cell{'x', 0x4F};
    d.present();
    size_t before = d.bytes;
    for (int c = 1; c <= 60; ++c) d.cell(12, c) = Cell{' ', blank};
    d.present();
    EXPECT_LE(d.bytes - before, 40u) << "60 blanks in one erase";
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Without colours the clear leaves the terminal's own blanks, on any size of terminal.
  CheckedDisplay mono(ColourMode::Mono, 30, 100);
  static_cast<Display&>(mono) = titled_screen(0x07);
  mono.present();
  EXPECT_LE(mono.bytes, 60u);
}

// A terminal whose erasing does not fill with colour gets its coloured blanks as spaces;
// the one clear is on the terminal's default look, before everything is painted.
TEST(Renderer, WithoutColourEraseBlanksAreSpaces) {
  CheckedDisplay d(ColourMode::Ansi16, 25, 80, false);
  static_cast<Display&>(d) = titled_screen(0x1E);
  d.present();
  for (int c = 1; c <= 60; ++c) d.cell(12, c) = Cell{'x', 0x4F};
  d.present();
  for (int c = 1; c <= 60; ++c) d.cell(12, c) = Cell{' ', 0x1E};
  d.present();
  EXPECT_GE(d.bytes, 25u * 80u + 60u) << "every cell written";
  std::string out = TerminalRenderer(ColourMode::Ansi16, {}, false).render(ScreenFrame::from(d));
  EXPECT_EQ(count_of(out, "\x1b[2J"), 1u);
  EXPECT_EQ(count_of(out, "\x1b[0m\x1b[H\x1b[2J"), 1u);
  EXPECT_EQ(count_of(out, "\x1b[K"), 0u);
  EXPECT_EQ(out.find("X"), std::string::npos) << "no ECH";
}

TEST(Renderer, BellAndGivingBack) {
  TerminalRenderer r;
  Display d;
  d.set_cursor_visible(false);
  r.render(ScreenFrame::from(d));
  d.ring_bell();
  d.ring_bell();
  EXPECT_EQ(r.render(ScreenFrame::from(d)), "\a\a");
  d.set_cursor(7, 1);
  std::string out = r.give_back(ScreenFrame::from(d));
  EXPECT_EQ(out, "\x1b[7;1H") << "the cursor below the last frame; the session shows it";
  // Taken over again after a stop: the cursor that the give-back showed is hidden again,
  // whether or not the screen is drawn anew.
  EXPECT_EQ(r.render(ScreenFrame::from(d)), "\x1b[?2026h\x1b[?25l\x1b[?2026l");
  r.give_back(ScreenFrame::from(d));
  r.invalidate();
  std::string redraw = r.render(ScreenFrame::from(d));
  EXPECT_EQ(redraw.find("\x1b[?2026h\x1b[?25l\x1b[0m\x1b[H\x1b[2J"), 0u);
  EXPECT_NE(redraw.find("\x1b[?25l"), std::string::npos);
}

TEST(Renderer, TakeOverPushesTheOldContentsIntoTheScrollback) {
  TerminalRenderer r;
  r.set_terminal_size(25, 80);
  std::string t = r.take_over();
  // One line feed for each of the 25 rows scrolls the old contents up and out of the window.
  // Clearing the screen would erase them instead, hence the check that no clear is sent.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 25);
  EXPECT_EQ(t.find("\x1b[2J"), std::string::npos);
}

// A frame that shows what the display holds needs no drawing; any one difference does.
TEST(ScreenFrame, ShowsTheDisplayOnlyWhileNothingDiffers) {
  struct Change {
    const char* what;
    void (*apply)(Display&);
  };
  // Each entry makes one change to a display whose cursor is hidden at row 1, column 1. A bell
  // changes no cell but still counts as a difference, since without a new frame it would not be
  // heard.
  const Change changes[] = {
      {"a glyph in the first cell", [](Display& d) { d.cell(1, 1).glyph = 'A'; }},
      {"a glyph in the last cell", [](Display& d) { d.cell(25, 80).glyph = 'Z'; }},
      {"an attribute in row 13", [](Display& d) { d.cell(13, 40).attribute = 0x1E; }},
      {"the cursor's row", [](Display& d) { d.set_cursor(2, 1); }},
      {"the cursor's column", [](Display& d) { d.set_cursor(1, 2); }},
      {"the cursor shown", [](Display& d) { d.set_cursor_visible(true); }},
      {"the cursor's shape", [](Display& d) { d.set_cursor_shape(CursorShape::Insert); }},
      {"a bell", [](Display& d) { d.ring_bell(); }},
      {"40 columns", [](Display& d) { d.switch_layout(40, 25); }},
      {"50 rows", [](Display& d) { d.switch_layout(80, 50); }},
  };
  for (const Change& c : changes) {
    // A new display for each entry keeps the changes from adding up, so every one must be noticed
    // alone.
    Display d;
    d.set_cursor_visible(false);
    d.cell(7, 9).glyph = 'x';
    ScreenFrame shown = ScreenFrame::from(d);
    EXPECT_TRUE(shown.shows(d)) << c.what << ": nothing changed yet";
    c.apply(d);
    EXPECT_FALSE(shown.shows(d)) << c.what;
    EXPECT_TRUE(ScreenFrame::from(d).shows(d)) << c.what << ": the new frame";
  }
}

}  // namespace
}  // namespace spk
