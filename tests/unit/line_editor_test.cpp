/*
 * Runs edit_line() on a simulated machine and checks the line it returns, the bells, the cursor
 * and the screen. Input is scheduled first, as single keys at separate times or as a burst that
 * waits together, and the editor then consumes it until Enter. The difference matters because
 * waiting characters are entered as a group that fits or is refused whole. Checks made during
 * editing are callbacks placed with machine.at() before the editor starts.
 */
#include "input/line_editor.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace spk {
namespace {

class LineEditor : public test::SimTest {
 protected:
  // Tests also call this midway to get an empty screen for the next case. They then compare the
  // display's bell count with a value read after the call, not with zero.
  void SetUp() override {
    start_services();
    clear_screen(ctx);
  }
  // Keys typed ahead, all waiting before the editor starts.
  void ahead(const std::vector<std::string>& keys) {
    for (const auto& k : keys) key(k);
  }
  static std::vector<std::string> chars(const std::string& s) {
    std::vector<std::string> v;
    for (char c : s) v.push_back(std::string(1, c));
    return v;
  }
  EditLine edit() { return edit_line(ctx); }
};

TEST_F(LineEditor, TypesAndEnters) {
  one_by_one({"j", "a", "Enter"});
  EditLine e = edit();
  EXPECT_EQ(e.text(), "ja");
  EXPECT_EQ(text(1), "ja");
  EXPECT_FALSE(ctx.screen.echo_mode);
  EXPECT_FALSE(ctx.screen.echo_route);
  // Two bytes typed from column 1 leave the cursor in column 3, and Enter does not move it.
  EXPECT_EQ(ctx.screen.cursor_column, 3);
}

// The 256th x is refused with one bell, and Enter is still taken while the line is full.
TEST_F(LineEditor, TheLineHoldsAtMost255Bytes) {
  std::vector<std::string> keys;
  for (int i = 0; i < 256; ++i) keys.push_back("x");
  keys.push_back("Enter");
  one_by_one(keys);
  EditLine e = edit();
  EXPECT_EQ(e.edit_length, 255);
  EXPECT_EQ(rig.display.bells(), 1u);
}

TEST_F(LineEditor, ABurstIsRefusedWholeWhereSingleKeysPartlyFit) {
  // 250 bytes, then ten keys typed ahead as one group: one bell, none entered.
  {
    std::vector<std::string> keys;
    for (int i = 0; i < 250; ++i) keys.push_back("a");
    one_by_one(keys);
    // 250 + 10 is 260, past the limit of 255, and the group is not split to fill the last five
    // places. Burst and Enter are both timed from the last single key, which keeps them in order.
    burst(std::vector<std::string>(10, "b"), next_ + 20000);
    press("Enter", next_ + 40000);
    EditLine e = edit();
    EXPECT_EQ(e.edit_length, 250);
    EXPECT_EQ(rig.display.bells(), 1u);
  }
  // The same ten typed one by one: five entered, five bells.
  SetUp();
  unsigned bells = rig.display.bells();
  std::vector<std::string> keys;
  for (int i = 0; i < 250; ++i) keys.push_back("a");
  for (int i = 0; i < 10; ++i) keys.push_back("b");
  keys.push_back("Enter");
  one_by_one(keys);
  EditLine e = edit();
  EXPECT_EQ(e.edit_length, 255);
  EXPECT_EQ(e.text().substr(250), "bbbbb");
  EXPECT_EQ(rig.display.bells() - bells, 5u);
}

// A tab fills up to the next multiple of 8 from the start of the line, 8 - before % 8 spaces: 3
// gives 5, and 8 gives 8. At 250 that makes 6, and 250 + 6 would pass 255.
TEST_F(LineEditor, TabStopsCountByIndex) {
  struct { int before; size_t spaces; } cases[] = {{0, 8}, {3, 5}, {8, 8}, {7, 1}};
  for (auto c : cases) {
    SetUp();
    std::vector<std::string> keys;
    for (int i = 0; i < c.before; ++i) keys.push_back("z");
    keys.push_back("Tab");
    keys.push_back("Enter");
    one_by_one(keys);
    EXPECT_EQ(edit().text(), std::string(static_cast<size_t>(c.before), 'z') + std::string(c.spaces, ' '));
  }
  // Six spaces are due at index 250: refused whole.
  SetUp();
  unsigned bells = rig.display.bells();
  std::vector<std::string> keys;
  for (int i = 0; i < 250; ++i) keys.push_back("z");
  keys.push_back("Tab");
  keys.push_back("Enter");
  one_by_one(keys);
  EXPECT_EQ(edit().edit_length, 250);
  EXPECT_EQ(rig.display.bells() - bells, 1u);
}

// The editor begins in overwrite mode. Keys that change nothing are of two kinds: Up rings the
// bell, while Ctrl+Up is silent. The row expecting ten bells has ten keys before Enter, one bell
// for each.
TEST_F(LineEditor, EditingCommands) {
  struct { std::vector<std::string> keys; std::string line; unsigned bells; } cases[] = {
      {{"a", "b", "Right", "c", "Enter"}, "ab c", 0},                 // Right at the end: a space
      {{"Ins", "a", "Right", "Enter"}, "a ", 0},                      // in insert mode too
      {{"Left", "Del", "Backspace", "Enter"}, "", 0},                 // nothing at all, no bell
      {{"a", "b", "Home", "Backspace", "Enter"}, "b", 0},             // Backspace at 0
      {{"a", "b", "c", "Left", "Left", "x", "Enter"}, "axc", 0},      // overwrite
      {{"a", "b", "Left", "x", "y", "z", "Enter"}, "axyz", 0},        // past the end
      {{"a", "b", "Home", "x", "Enter"}, "xb", 0},
      {{"a", "b", "Home", "Ins", "x", "Enter"}, "xab", 0},
      {{"a", "b", "c", "Left", "Backspace", "Enter"}, "ac", 0},
      {{"a", "b", "c", "Home", "Del", "Enter"}, "bc", 0},
      {{"a", "b", "c", "Home", "Right", "Ctrl+E", "Enter"}, "a", 0},
      {{"a", "b", "c", "Home", "Ctrl+End", "Enter"}, "", 0},
      {{"a", "b", "Esc", "c", "Enter"}, "c", 0},
      {{"a", "b", "Ctrl+U", "c", "Enter"}, "c", 0},
      {{"a", "b", "Home", "End", "c", "Enter"}, "abc", 0},
      {{"a", "Ctrl+K", "b", "Ctrl+N", "c", "Enter"}, "bc", 0},
      {{"a", "b", "Ctrl+]", "Ctrl+\\", "c", "Enter"}, "abc", 0},
      {{"F1", "a", "F12", "Enter"}, "a", 0},
      {{"Alt+j", "Up", "PgDn", "Ctrl+G", "Ctrl+L", "Ctrl+^", "Shift+F1", "Shift+Tab", "Ctrl+Home", "Ctrl+2", "Enter"}, "", 10},
      {{"Ctrl+a", "Ctrl+Backspace", "Enter"}, "\x01\x7f", 0},
      {{"#253", "#224", "#240", "a", "Enter"}, "a", 0},
      {{"Ctrl+Enter", "a", "Enter"}, "a", 0},
      {{"a", "Ctrl+Up", "Alt+Left", "Enter"}, "a", 0},
      {{"\xfe", "Enter"}, "\xfe", 0},
  };
  for (const auto& c : cases) {
    SetUp();
    unsigned bells = rig.display.bells();
    one_by_one(c.keys);
    EXPECT_EQ(edit().text(), c.line) << c.keys.front() << " ... (" << c.keys.size() << " keys)";
    EXPECT_EQ(rig.display.bells() - bells, c.bells) << c.keys.front();
  }
}

TEST_F(LineEditor, InsertModeAfterEachCommand) {
  // "abcd", the cursor on b, insert mode on, the command, then x: inserted while insert
  // mode stays on, typed over a byte once the command switched it off.
  struct { std::string key; std::string line; } cases[] = {
      {"Left", "xbcd"}, {"Right", "abxd"}, {"Home", "xbcd"}, {"End", "abcdx"},
      {"Ctrl+Left", "xbcd"}, {"Ctrl+Right", "abcdx"},
      {"Backspace", "xbcd"}, {"Del", "axcd"}, {"Tab", "a       xbcd"}, {"Ctrl+T", "axbcd"},
      {"F1", "axbcd"}, {"Up", "axbcd"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The cursor is at index 1 when the command comes. Left moves to 0 and ends insert mode, so x
    // replaces a; Backspace deletes a and keeps the mode, so x goes in before b, and both give
    // xbcd. Del leaves acd, and the inserted x makes axcd; typed over the c it would be axd.
    one_by_one({"a", "b", "c", "d", "Home", "Right", "Ins", c.key, "x", "Enter"});
    EXPECT_EQ(edit().text(), c.line) << c.key;
    // Ctrl+T leaves the key line on the screen; it is taken off so that the next case starts
    // without it.
    if (ctx.screen.key_line_shown) toggle_key_line(ctx);
  }
}

TEST_F(LineEditor, TheInsertToggleTurnsInsertModeOnAndOffAgain) {
  // "ab", the cursor home, the toggle pressed n times, then x: typed over a on an even
  // count, inserted before it on an odd one.
  struct { std::string toggle; int presses; std::string line; } cases[] = {
      {"Ins", 1, "xab"}, {"Ins", 2, "xb"}, {"Ins", 3, "xab"},
      {"Ctrl+R", 1, "xab"}, {"Ctrl+R", 2, "xb"}, {"Ctrl+R", 3, "xab"},
  };
  for (const auto& c : cases) {
    SetUp();
    std::vector<std::string> keys = {"a", "b", "Home"};
    for (int i = 0; i < c.presses; ++i) keys.push_back(c.toggle);
    keys.insert(keys.end(), {"x", "Enter"});
    one_by_one(keys);
    EXPECT_EQ(edit().text(), c.line) << c.toggle << " pressed " << c.presses << " time(s)";
  }
}

// X is typed over the byte where the step lands and so marks the place: index 4, the c after the
// spaces, from either end. In the third case 0x81 does not count as part of a word, so the step
// back stops at the b after it.
TEST_F(LineEditor, WordSteps) {
  one_by_one({"a", "b", " ", " ", "c", "d", "Ctrl+Left", "X", "Enter"});
  EXPECT_EQ(edit().text(), "ab  Xd");
  SetUp();
  one_by_one({"a", "b", " ", " ", "c", "d", "Home", "Ctrl+Right", "X", "Enter"});
  EXPECT_EQ(edit().text(), "ab  Xd");
  SetUp();
  one_by_one({"\x81", "b", "e", "r", "Ctrl+B", "X", "Enter"});
  EXPECT_EQ(edit().text(), "\x81Xer");
  SetUp();
  one_by_one({"a", "b", "Home", "Ctrl+F", "Ctrl+F", "X", "Enter"});
  EXPECT_EQ(edit().text(), "abX") << "word right never appends a space";
}

TEST_F(LineEditor, TheLineWrapsAtTheLastColumn) {
  std::vector<std::string> keys;
  for (int i = 0; i < 80; ++i) keys.push_back("w");
  one_by_one(keys);
  // Enter comes so late that the check at half this delay finds the editor still waiting.
  press("Enter", next_ + 1000000);
  // Look at the screen while the editor waits after the 80th byte.
  rig.machine.at(next_ + 500000, [&] {
    EXPECT_EQ(ctx.screen.cursor_row, 2);
    EXPECT_EQ(ctx.screen.cursor_column, 1);
    EXPECT_EQ(rig.display.cell(2, 1).glyph, ' ');
    EXPECT_TRUE(rig.display.cursor_visible());
  });
  EXPECT_EQ(edit().edit_length, 80);
  EXPECT_EQ(text(1), std::string(80, 'w'));
}

// 100 bytes fill row 1 and 20 columns of row 2. 85 steps left from index 100 reach index 15, which
// is row 1, column 16. Enter leaves the cursor there; end_line() moves it down.
TEST_F(LineEditor, EnterOnTheFirstRowOfATwoRowAnswer) {
  std::vector<std::string> keys;
  for (int i = 0; i < 100; ++i) keys.push_back("q");
  for (int i = 0; i < 85; ++i) keys.push_back("Left");
  keys.push_back("Enter");
  one_by_one(keys);
  edit();
  EXPECT_EQ(ctx.screen.cursor_row, 1);
  EXPECT_EQ(ctx.screen.cursor_column, 16);
  end_line(ctx);
  EXPECT_EQ(ctx.screen.cursor_row, 2) << "the next output starts on the answer's second row";
}

TEST_F(LineEditor, KeyLineToggleLeavesTheLine) {
  one_by_one({"a", "Ctrl+T", "b"});
  // Timed from the last key scheduled so far, because the check has to fall between the b and the
  // second Ctrl+T.
  rig.machine.at(next_ + 10000, [&] { EXPECT_EQ(text(25).substr(0, 1), "1"); });
  one_by_one({"Ctrl+T", "Enter"});
  EXPECT_EQ(edit().text(), "ab");
  EXPECT_EQ(text(25), "");
  EXPECT_EQ(text(1), "ab");
}

TEST_F(LineEditor, TheCursorShowsOnlyWhileAKeyIsAwaited) {
  rig.machine.at(5000, [&] {
    EXPECT_TRUE(rig.display.cursor_visible());
    EXPECT_EQ(rig.display.cursor_shape(), CursorShape::Underline);
  });
  one_by_one({"Ins"});
  rig.machine.at(next_ + 5000, [&] { EXPECT_EQ(rig.display.cursor_shape(), CursorShape::Insert); });
  one_by_one({"Enter"});
  edit();
  EXPECT_FALSE(rig.display.cursor_visible());
}

TEST_F(LineEditor, TypedAheadKeysEnterAsOneGroup) {
  ahead(chars("hello"));
  ahead({"Enter"});
  EditLine e = edit();
  EXPECT_EQ(e.text(), "hello");
  // A group of more than 16 is entered in parts.
  SetUp();
  ahead(chars("abcdefghijklmnopqrstuvwxyz"));
  ahead({"Enter"});
  EXPECT_EQ(edit().text(), "abcdefghijklmnopqrstuvwxyz");
}

// If insert mode went off first, the waiting c would be typed over the first one and the line
// would be "c," instead of "cc,".
TEST_F(LineEditor, NoActionEntersTheWaitingGroupFirst) {
  // Typed ahead: c , Home Ins c, then Ctrl+J (or Ctrl+Enter). The waiting c is entered in
  // insert mode before the no-action key switches insert mode off.
  for (const char* no_action : {"Ctrl+J", "Ctrl+Enter"}) {
    SetUp();
    burst({"c", ",", "Home", "Ins", "c", no_action, "Enter"}, 1000);
    EXPECT_EQ(edit().text(), "cc,") << no_action;
    EXPECT_EQ(text(1), "cc,") << no_action;
  }
}

// The a in column 2 shows that 255 took a single column.
TEST_F(LineEditor, A255InTheLineShowsOnce) {
  one_by_one({"#255", "a", "Enter"});
  EXPECT_EQ(edit().text(), "\xff" "a");
  EXPECT_EQ(rig.display.cell(1, 1).glyph, 255);
  EXPECT_EQ(rig.display.cell(1, 2).glyph, 'a');
}

// Has no SetUp() of its own: each test redirects the console first and starts the services
// afterwards.
class RedirectedInput : public test::SimTest {};

// No carriage return ever comes, so edit_line() goes on until the input runs out and then raises
// the error. Fifteen groups of 16 make 240; one more would reach 256, over the limit of 255.
TEST_F(RedirectedInput, LinesEndingInLineFeedsOnlyGrowThenFail) {
  std::string in;
  for (int i = 0; i < 400; ++i) in += "j\n";
  rig.console.redirect_input(in);
  start_services();
  clear_screen(ctx);
  EXPECT_EQ(error_of([&] { edit_line(ctx); }), 62);
  EXPECT_FALSE(ctx.screen.echo_mode);
  // 240 bytes entered in groups of 16; every further group refused with the bell.
  std::string shown;
  // 240 bytes fill three rows of 80; the fourth is read as well, so that any byte entered beyond
  // them would be counted.
  for (int r = 1; r <= 4; ++r) shown += rig.display.row_bytes(r);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'j'), 240);
  EXPECT_EQ(rig.display.bells(), 10u) << "160 more bytes: ten refused groups";
}

TEST_F(RedirectedInput, ByteMeanings) {
  // The length is given because the zero byte would otherwise end the string. The 11 bytes run up
  // to the second carriage return and leave out the last line feed. The literal is split before
  // the c, which would be read as a hex digit.
  rig.console.redirect_input(std::string("ab\x08\x00\xfd\xfe" "c\r\nx\r\n", 11));
  start_services();
  clear_screen(ctx);
  EditLine e = edit_line(ctx);
  EXPECT_EQ(e.text(), "a\xfe\xfd" "c");
  EXPECT_EQ(rig.display.bells(), 1u) << "254 is refused";
  // The first call stopped at the carriage return, so this one begins with the line feed after it.
  EditLine f = edit_line(ctx);
  EXPECT_EQ(f.text(), "x") << "the 10 is no action at the start of the next line";
}

TEST_F(RedirectedInput, BothRedirectedEchoesNothing) {
  rig.console.redirect_input("ja\r");
  rig.console.redirect_output();
  start_services();
  EditLine e = edit_line(ctx);
  EXPECT_EQ(e.text(), "ja");
  EXPECT_EQ(rig.console.output(), "ja") << "Enter writes the line once to standard output";
  EXPECT_EQ(rig.display.row_bytes(1), std::string(80, ' '));
}

// The keys are echoed on the display, while the redirected output gets just the finished line, so
// each shows ok once.
TEST_F(RedirectedInput, OutputRedirectedKeyboardEchoesOnTheDisplay) {
  rig.console.redirect_output();
  start_services();
  clear_screen(ctx);
  type("o", 20000);
  type("k", 40000);
  press("Enter", 60000);
  EditLine e = edit_line(ctx);
  EXPECT_EQ(e.text(), "ok");
  EXPECT_EQ(text(1), "ok");
  EXPECT_EQ(rig.console.output(), "ok");
}

}  // namespace
}  // namespace spk
