/*
 * Drives the text screen on the simulated machine: bytes and lines go in through put_char and
 * print_line, and the tests read back the cells, attributes, cursor, bells and redirected output
 * that result. Most tests share a fixture that starts the services and clears the screen; those on
 * start-up, redirection or another width build their own SimRig, because the display or console
 * must be prepared before init_screen runs. Rows and columns count from 1. Text scrolls in rows 1
 * to 24, while row 25 is kept for the key line, and a cursor column of 81 means that a wrap is
 * still pending.
 */
#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <random>

#include "sim_fixture.h"

namespace spk {
namespace {

class TextScreen : public test::SimTest {
 protected:
  // init_screen leaves the display as it finds it, so the clear is what puts the cursor at row 1,
  // column 1, where the tests expect their first output.
  void SetUp() override {
    start_services();
    clear_screen(ctx);
  }
  // Sets the service's own cursor directly, without any output, so a test can start at an edge
  // such as row 24, column 80. The display's cursor is not moved.
  void at(int row, int column) {
    ctx.screen.cursor_row = static_cast<uint8_t>(row);
    ctx.screen.cursor_column = static_cast<uint8_t>(column);
  }
  std::pair<int, int> cursor() const { return {ctx.screen.cursor_row, ctx.screen.cursor_column}; }
};

// print_line compares the whole text with the room left in the row before it writes. Text that
// does not fit behind something already there starts on a new row, while text that begins in
// column 1 simply wraps, as the 81 characters do.
TEST_F(TextScreen, WrapAndLineEnds) {
  print_line(ctx, std::string(80, 'a'));
  EXPECT_EQ(text(1), std::string(80, 'a'));
  EXPECT_EQ(cursor(), std::make_pair(2, 1));  // the pending wrap and the line end make one advance
  print_line(ctx, std::string(81, 'b'));
  EXPECT_EQ(text(2), std::string(80, 'b'));
  EXPECT_EQ(text(3), "b");
  EXPECT_EQ(cursor(), std::make_pair(4, 1));
  print_line(ctx, "");
  EXPECT_EQ(cursor(), std::make_pair(5, 1));
  put_char(ctx, 'x');
  print_line(ctx, std::string(79, 'c'));  // longer than the 79 columns left? no: fits
  EXPECT_EQ(text(5), "x" + std::string(79, 'c'));
  put_char(ctx, 'y');
  print_line(ctx, std::string(80, 'd'));  // does not fit behind the y: a new row first
  EXPECT_EQ(text(6), "y");
  EXPECT_EQ(text(7), std::string(80, 'd'));
}

TEST_F(TextScreen, ScrollingKeepsTheBottomLine) {
  ctx.display.cell(25, 1).glyph = 'Z';
  // The line end after row 24 scrolls once: "row 2" moves up to row 1, "row 24" to row 23, and row
  // 24 is left blank.
  for (int i = 1; i <= 24; ++i) print_line(ctx, "row " + std::to_string(i));
  EXPECT_EQ(text(1), "row 2");
  EXPECT_EQ(text(23), "row 24");
  EXPECT_EQ(text(24), "");
  EXPECT_EQ(text(25), "Z");
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
  set_foreground(ctx, 4);
  print_line(ctx, "x");
  EXPECT_EQ(attr(24, 5), 0x04) << "the new row is blanked in the fill attribute";
}

TEST_F(TextScreen, ControlCodes) {
  // A carriage return or a line feed alone is a full advance to the start of the next row.
  print_line(ctx, "ab\rcd\nef");
  EXPECT_EQ(text(1), "ab");
  EXPECT_EQ(text(2), "cd");
  EXPECT_EQ(text(3), "ef");
  at(5, 1);
  print_line(ctx, "a\r\nb");  // the pair makes two advances
  EXPECT_EQ(text(5), "a");
  EXPECT_EQ(text(6), "");
  EXPECT_EQ(text(7), "b");
  // Tab stops are 8 columns apart, at 9, 17 and so on up to 73. From 75 the next one is 81, so the
  // tab leaves a pending wrap and does not change rows itself.
  at(9, 75);
  put_char(ctx, 9);
  EXPECT_EQ(cursor(), std::make_pair(9, 81));
  at(10, 8);
  put_char(ctx, 9);
  EXPECT_EQ(cursor(), std::make_pair(10, 9));
  at(11, 1);
  put_char(ctx, 9);
  EXPECT_EQ(cursor(), std::make_pair(11, 9));
  // Glyph bytes move like any glyph.
  at(12, 1);
  // Each of these glyphs takes three bytes in UTF-8, hence the 9 * 3 in the comparison.
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 8, 14, 27}) put_char(ctx, b);
  EXPECT_EQ(rig.display.row_text(12).substr(0, 9 * 3), "☺☻♥♦♣♠◘♫←");
  // Cursor moves.
  at(12, 5);
  put_char(ctx, 28);
  EXPECT_EQ(cursor(), std::make_pair(12, 6));
  at(12, 80);
  put_char(ctx, 28);
  EXPECT_EQ(cursor(), std::make_pair(13, 1));
  // Cursor moves stop at the corners of the text area: unlike printed text, moving right from its
  // last cell does not scroll.
  at(24, 80);
  put_char(ctx, 28);
  EXPECT_EQ(cursor(), std::make_pair(24, 80));
  at(12, 1);
  put_char(ctx, 29);
  EXPECT_EQ(cursor(), std::make_pair(11, 80));
  at(1, 1);
  put_char(ctx, 29);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  put_char(ctx, 30);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  at(24, 3);
  put_char(ctx, 31);
  EXPECT_EQ(cursor(), std::make_pair(24, 3));
  put_char(ctx, 11);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  at(7, 7);
  put_char(ctx, 12);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(text(2), "");
}

TEST_F(TextScreen, BellWaitsForTheTonePlayer) {
  play_tone(ctx, 1000, 1);
  play_tone(ctx, 1000, 1);
  // The bell does not return until the queued tones have played out, so the clock must by then be
  // past the end of the second one. It moves no cursor.
  put_char(ctx, 7);
  EXPECT_FALSE(ctx.sound.playback_active);
  EXPECT_EQ(rig.display.bells(), 1u);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  auto tones = sounded();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_GE(rig.machine.now_cycles(), tones[1].start + tones[1].cycles);
}

TEST_F(TextScreen, Colours) {
  // Colours run from 0 to 31. The low four bits are the colour itself and 16 becomes the top bit
  // of the attribute: 20 is 16 + 4, which gives 0x84.
  struct { int16_t colour; uint8_t attribute; } cases[] = {{7, 0x07}, {4, 0x04}, {2, 0x02}, {14, 0x0E}, {20, 0x84}, {0, 0x00}, {31, 0x8F}};
  for (auto c : cases) {
    set_foreground(ctx, c.colour);
    EXPECT_EQ(ctx.screen.attribute, c.attribute);
    EXPECT_EQ(ctx.screen.fill_attribute, c.attribute);
  }
  set_foreground(ctx, 7);
  print_line(ctx, "grey");
  // A refused colour must leave the state alone, so the range check has to come before anything is
  // stored.
  for (int16_t bad : {32, -1, 100, -32768}) {
    EXPECT_EQ(error_of([&] { set_foreground(ctx, bad); }), 5) << bad;
    EXPECT_EQ(ctx.screen.foreground, 7);
    EXPECT_EQ(ctx.screen.attribute, 0x07);
  }
  EXPECT_EQ(attr(1, 1), 0x07) << "colours never change cells already written";
  set_foreground(ctx, 0);
  print_line(ctx, "hidden");
  EXPECT_EQ(text(2), "hidden");
  EXPECT_EQ(attr(2, 1), 0x00);
  clear_screen(ctx);
  EXPECT_EQ(attr(25, 80), 0x00);
  // Only three bits of the background count: 9 & 7 is 1, which goes into the high half as 0x10,
  // and foreground 4 makes it 0x14.
  EXPECT_EQ(compose_attribute(4, 9), 0x14);  // background 9 shows as 1
}

TEST_F(TextScreen, KeyLine) {
  toggle_key_line(ctx);
  std::string line = text(25);
  // Each key has a field of 8 columns, so key n starts at offset 8 * (n - 1): 9 at 64 and 10 at
  // 72. text() drops the trailing blanks, which leaves 74 characters.
  EXPECT_EQ(line.substr(0, 1), "1");
  EXPECT_EQ(line.substr(8, 1), "2");
  EXPECT_EQ(line.substr(64, 1), "9");
  EXPECT_EQ(line.substr(72, 2), "10");
  EXPECT_EQ(line.size(), 74u);
  print_line(ctx, "x");
  clear_screen(ctx);
  EXPECT_EQ(text(25).substr(72, 2), "10") << "clear_screen writes the key line again";
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  toggle_key_line(ctx);
  EXPECT_EQ(text(25), "");
}

TEST(TextScreenNarrow, KeyLineAtFortyColumns) {
  SimRig rig(40, 25);
  init_screen(rig.ctx);
  // 40 columns have room for five fields of 8, the last starting at offset 32.
  toggle_key_line(rig.ctx);
  std::string line = rig.display.row_bytes(25);
  EXPECT_EQ(line.substr(0, 1), "1");
  EXPECT_EQ(line.substr(32, 1), "5");
  EXPECT_EQ(line.find('6'), std::string::npos);
}

TEST_F(TextScreen, EchoModeShowsControlBytesAsGlyphs) {
  ctx.screen.echo_mode = true;
  for (uint8_t b : {7, 9, 10, 11, 12, 28}) put_char(ctx, b);
  EXPECT_EQ(rig.display.row_text(1).substr(0, 6 * 3), "•○◙♂♀∟");
  EXPECT_EQ(rig.display.bells(), 0u);
  // 255: held back, then by the next byte.
  at(2, 1);
  // In echo mode 255 is a prefix that shows nothing until the next byte decides: a second 255
  // writes the glyph, 8 rubs out the last character, 21 toggles the key line, and a byte without a
  // meaning is dropped together with it.
  put_char(ctx, 255);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
  put_char(ctx, 255);
  EXPECT_EQ(rig.display.cell(2, 1).glyph, 255);
  put_char(ctx, 'a');
  put_char(ctx, 255);
  put_char(ctx, 8);  // back one column and blank it
  EXPECT_EQ(cursor(), std::make_pair(2, 2));
  EXPECT_EQ(rig.display.cell(2, 2).glyph, ' ');
  put_char(ctx, 255);
  put_char(ctx, 'q');  // nothing
  EXPECT_EQ(cursor(), std::make_pair(2, 2));
  put_char(ctx, 255);
  put_char(ctx, 21);
  EXPECT_TRUE(ctx.screen.key_line_shown);
  // Unlike the other control bytes here, 13 still ends the line in echo mode.
  put_char(ctx, 13);
  EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST(TextScreenRedirected, BytesOnStandardOutput) {
  SimRig rig;
  rig.console.redirect_output();
  init_screen(rig.ctx);
  Context& ctx = rig.ctx;
  print_line(ctx, "abc");
  EXPECT_EQ(rig.console.output(), std::string("abc\r\n"));
  clear_screen(ctx);
  // Clearing and colours have no form in a byte stream and add nothing to it, while the bell goes
  // out as byte 7 and a line feed as CR LF.
  set_foreground(ctx, 4);
  put_char(ctx, 7);
  put_char(ctx, 10);
  EXPECT_EQ(rig.console.output(), std::string("abc\r\n\x07\r\n"));
  EXPECT_EQ(rig.display.bells(), 0u);
  EXPECT_EQ(ctx.screen.cursor_row, 1) << "the display cursor does not move";
  // Room check against the redirected column.
  put_char(ctx, 'x');
  EXPECT_EQ(ctx.screen.redirected_column, 2);
  print_line(ctx, std::string(80, 'y'));
  // The first 8 bytes are "abc", CR LF, the bell and CR LF. The x leaves 79 columns, too few for
  // 80 letters, so a line end comes first.
  EXPECT_EQ(rig.console.output().substr(8), "x\r\n" + std::string(80, 'y') + "\r\n");
  put_char(ctx, 9);
  EXPECT_GT(ctx.screen.redirected_column, 1);
}

TEST(TextScreenStart, CursorOnTheBottomLineScrollsAtFirstUse) {
  SimRig rig;
  rig.display.cell(1, 1).glyph = 'A';
  rig.display.cell(2, 1).glyph = 'B';
  rig.display.cell(25, 1).glyph = 'P';
  // Row 25 is outside the text area. The service therefore takes row 24 as its position and puts
  // off the scroll that makes room until the first character, which keeps column 7.
  rig.display.set_cursor(25, 7);
  init_screen(rig.ctx);
  EXPECT_EQ(rig.display.cell(1, 1).glyph, 'A') << "init_screen changes nothing";
  EXPECT_EQ(rig.ctx.screen.cursor_row, 24);
  EXPECT_TRUE(rig.ctx.screen.scroll_pending);
  put_char(rig.ctx, 'x');
  EXPECT_EQ(rig.display.cell(1, 1).glyph, 'B');
  EXPECT_EQ(rig.display.cell(25, 1).glyph, 'P');
  EXPECT_EQ(rig.display.cell(24, 7).glyph, 'x');
}

TEST(TextScreenStart, UnusableLayoutIsSwitchedAndGivenBack) {
  // The switch to 25 rows waits for the first real use of the screen, here the clear; until then
  // only the service's own height says 25.
  SimRig rig(80, 30);
  rig.display.cell(3, 3).glyph = 'Q';
  init_screen(rig.ctx);
  EXPECT_TRUE(rig.ctx.screen.layout_change_pending);
  EXPECT_EQ(rig.ctx.screen.height, 25);
  clear_screen(rig.ctx);
  EXPECT_EQ(rig.display.height(), 25);
  restore_screen(rig.ctx);
  EXPECT_EQ(rig.display.height(), 30);
}

TEST(TextScreenStart, RestoreShowsTheCursorWhereOutputStands) {
  SimRig rig;
  rig.display.set_cursor_shape(CursorShape::Default);
  init_screen(rig.ctx);
  clear_screen(rig.ctx);
  print_line(rig.ctx, "a");
  toggle_key_line(rig.ctx);
  EXPECT_FALSE(rig.display.cursor_visible());
  // Restoring has to undo both things the service did to the display: the key line is blanked and
  // the hidden cursor shown at the next output position.
  restore_screen(rig.ctx);
  EXPECT_TRUE(rig.display.cursor_visible());
  EXPECT_EQ(rig.display.cursor_row(), 2);
  EXPECT_EQ(rig.display.cursor_column(), 1);
  EXPECT_EQ(rig.display.row_bytes(25), std::string(80, ' '));
  EXPECT_EQ(rig.display.row_bytes(1).substr(0, 1), "a");
}

TEST(TextScreenStart, AnUnusedDisplayIsLeftAsItWas) {
  SimRig rig;
  rig.display.cell(5, 5).glyph = 'k';
  rig.display.set_cursor(5, 6);
  // With no output between the two calls there is nothing to undo, so even the cursor stays put.
  init_screen(rig.ctx);
  restore_screen(rig.ctx);
  EXPECT_EQ(rig.display.cell(5, 5).glyph, 'k');
  EXPECT_EQ(rig.display.cursor_row(), 5);
  EXPECT_EQ(rig.display.cursor_column(), 6);
  EXPECT_TRUE(rig.display.cursor_visible());
}

// Any bytes, in any mode: the cursor stays inside the screen and no cell outside the
// screen's rows and columns is touched.
TEST_F(TextScreen, NoTextCanCorruptTheState) {
  // The fixed seed makes every run produce the same bytes, so a failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    ctx.screen.echo_mode = (round % 3) == 0;
    std::string s;
    int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) s += static_cast<char>(rng() % 256);
    s.erase(std::remove(s.begin(), s.end(), '\x07'), s.end());
    print_line(ctx, s);
    if (round % 7 == 0) cursor_back(ctx);
    ASSERT_GE(ctx.screen.cursor_row, 1);
    ASSERT_LE(ctx.screen.cursor_row, 24);
    ASSERT_GE(ctx.screen.cursor_column, 1);
    // 81 is allowed, as it marks the pending wrap.
    ASSERT_LE(ctx.screen.cursor_column, 81);
  }
  ctx.screen.echo_mode = false;
  for (int r = 26; r <= Display::kMaxRows; ++r)
    for (int c = 1; c <= Display::kMaxColumns; ++c) ASSERT_EQ(rig.display.cell(r, c), Cell{}) << r;
}

TEST_F(TextScreen, CursorBackCrossesRows) {
  at(5, 1);
  cursor_back(ctx);
  EXPECT_EQ(cursor(), std::make_pair(4, 80));
  // Going back from the first cell lands in column 80 of the same row, as there is no row above;
  // control code 29 stays at column 1 there.
  at(1, 1);
  cursor_back(ctx);
  EXPECT_EQ(cursor(), std::make_pair(1, 80));
}

TEST_F(TextScreen, ShowAndHideTheCursor) {
  print_line(ctx, "ab");
  EXPECT_FALSE(rig.display.cursor_visible());
  // The cursor is hidden while text is written. Showing it moves the display's cursor to where
  // output stands, and the flag picks the insert shape over the underline.
  show_cursor(ctx, false);
  EXPECT_TRUE(rig.display.cursor_visible());
  EXPECT_EQ(rig.display.cursor_shape(), CursorShape::Underline);
  EXPECT_EQ(rig.display.cursor_row(), 2);
  show_cursor(ctx, true);
  EXPECT_EQ(rig.display.cursor_shape(), CursorShape::Insert);
  hide_cursor(ctx);
  EXPECT_FALSE(rig.display.cursor_visible());
}

}  // namespace
}  // namespace spk
