// The renderer's output fed into a real terminal emulator (libvterm): every cell's
// glyph, colours and blink, and the cursor, must be what the display's cells say.
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>

#include "frame/program.h"
#include "platform/cp437.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_tone.h"
#include "script/show.h"

namespace spk {
namespace {

class Emulator {
 public:
  Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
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
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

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

// Compares the emulator's picture with the display's cells.
void expect_same(const Emulator& e, const Display& d, bool truecolor, const std::string& where) {
  for (int r = 1; r <= d.height(); ++r) {
    for (int c = 1; c <= d.width(); ++c) {
      const Cell& want = d.cell(r, c);
      VTermScreenCell got = e.cell(r, c);
      ASSERT_EQ(got.chars[0], cp437::to_unicode(want.glyph) == U' ' ? (got.chars[0] == 0 ? 0u : 32u) : cp437::to_unicode(want.glyph))
          << where << " glyph at " << r << "," << c;
      int fg = want.attribute & 15, bg = (want.attribute >> 4) & 7;
      if (truecolor) {
        ASSERT_TRUE(VTERM_COLOR_IS_RGB(&got.fg)) << where;
        Rgb f = text_mode_rgb(fg), b = text_mode_rgb(bg);
        ASSERT_EQ(got.fg.rgb.red, f.r) << where << " at " << r << "," << c;
        ASSERT_EQ(got.fg.rgb.green, f.g);
        ASSERT_EQ(got.fg.rgb.blue, f.b);
        ASSERT_EQ(got.bg.rgb.red, b.r);
        ASSERT_EQ(got.bg.rgb.green, b.g);
        ASSERT_EQ(got.bg.rgb.blue, b.b);
      } else {
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg)) << where << " at " << r << "," << c;
        ASSERT_FALSE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) << "every cell carries its background";
        ASSERT_EQ(got.fg.indexed.idx, ansi_colour(fg) + (fg & 8)) << where << " fg at " << r << "," << c;
        ASSERT_EQ(got.bg.indexed.idx, ansi_colour(bg)) << where << " bg at " << r << "," << c;
      }
      ASSERT_EQ(got.attrs.blink != 0, (want.attribute & 0x80) != 0) << where;
    }
  }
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
  CheckedDisplay(bool truecolor, int term_rows, int term_columns)
      : renderer(truecolor), emulator(term_rows, term_columns), truecolor_(truecolor) {
    renderer.set_terminal_size(term_rows, term_columns);
    emulator.feed(renderer.take_over());
  }
  void present() override {
    std::string out = renderer.render(ScreenFrame::from(*this));
    bytes += out.size();
    full += full_size();
    emulator.feed(out);
    ++frames;
    expect_same(emulator, *this, truecolor_, "frame " + std::to_string(frames));
  }
  size_t full_size() {
    TerminalRenderer fresh(truecolor_);
    return fresh.render(ScreenFrame::from(*this)).size();
  }
  TerminalRenderer renderer;
  Emulator emulator;
  size_t bytes = 0, full = 0;
  int frames = 0;

 private:
  bool truecolor_;
};

TEST(Renderer, EveryFrameOfTheShow) {
  for (bool truecolor : {false, true}) {
    Trace trace;
    SimMachine machine;
    CheckedDisplay display(truecolor, 25, 80);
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

TEST(Renderer, RandomCellChanges) {
  std::mt19937 rng(7);
  for (bool truecolor : {false, true}) {
    CheckedDisplay d(truecolor, 30, 100);
    for (int round = 0; round < 300; ++round) {
      int changes = static_cast<int>(rng() % 40);
      for (int i = 0; i < changes; ++i) {
        int r = 1 + static_cast<int>(rng() % 25), c = 1 + static_cast<int>(rng() % 80);
        d.cell(r, c) = Cell{static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng() % 256)};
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

TEST(Renderer, ASmallerTerminalShowsWhatFits) {
  TerminalRenderer r(false);
  r.set_terminal_size(10, 40);
  Display d;
  for (int row = 1; row <= 25; ++row)
    for (int c = 1; c <= 80; ++c) d.cell(row, c) = Cell{static_cast<uint8_t>('A' + row % 26), 0x07};
  Emulator e(10, 40);
  e.feed(r.take_over());
  e.feed(r.render(ScreenFrame::from(d)));
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(e.cell(row, 40).chars[0], static_cast<uint32_t>('A' + row % 26));
  // Nothing scrolled: the first row is still the first.
  EXPECT_EQ(e.cell(1, 1).chars[0], static_cast<uint32_t>('B'));
}

TEST(Renderer, OnlyChangedCellsAndOneBracket) {
  TerminalRenderer r(false);
  Display d;
  d.set_cursor_visible(false);
  r.render(ScreenFrame::from(d));
  EXPECT_EQ(r.render(ScreenFrame::from(d)), "") << "nothing changed, nothing written";
  d.cell(3, 10).glyph = 'x';
  std::string out = r.render(ScreenFrame::from(d));
  EXPECT_EQ(out.find("\x1b[?2026h"), 0u);
  EXPECT_EQ(out.rfind("\x1b[?2026l"), out.size() - 8);
  EXPECT_NE(out.find("\x1b[3;10Hx"), std::string::npos);
  EXPECT_EQ(out, "\x1b[?2026h\x1b[3;10Hx\x1b[?2026l");
}

TEST(Renderer, BellAndGivingBack) {
  TerminalRenderer r(false);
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
  EXPECT_EQ(redraw.find("\x1b[?2026h\x1b[0m\x1b[H\x1b[2J"), 0u);
  EXPECT_NE(redraw.find("\x1b[?25l"), std::string::npos);
}

TEST(Renderer, TakeOverPushesTheOldContentsIntoTheScrollback) {
  TerminalRenderer r(false);
  r.set_terminal_size(25, 80);
  std::string t = r.take_over();
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 25);
  EXPECT_EQ(t.find("\x1b[2J"), std::string::npos);
}

}  // namespace
}  // namespace spk
