/*
 * Turns typed lines into answers and checks each stage, from parsing alone up to the whole
 * keyboard path. Tables drive parse_item and strings_equal directly. The read_answer tests queue
 * their keys first and then make the call, which echoes the keys, parses the finished line and
 * asks again after a refused one. The keys have to be queued beforehand, because the tests add
 * none while read_answer runs.
 */
#include "input/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/keyboard_handlers.h"
#include "sim_fixture.h"

namespace spk {
namespace {

// Spaces, tabs and line feeds before the item are dropped, but after an unquoted item only spaces
// are: "j\t" keeps its tab. A quote opens a string only at the start of the item, and one left
// open runs to the end of the line, trailing space included. A comma outside quotes or text after
// the closing quote refuses the line.
TEST(ParseItem, Table) {
  struct { std::string line; bool accepted; std::string item; bool equals_j; } cases[] = {
      {"j", true, "j", true},
      {"   j   ", true, "j", true},
      {"\"j\"", true, "j", true},
      {"  \"j\"  ", true, "j", true},
      {"\"j", true, "j", true},
      {"\"j ", true, "j ", false},
      {"J", true, "J", false},
      {"ja", true, "ja", false},
      {"j n", true, "j n", false},
      {"j\"", true, "j\"", false},
      {"", true, "", false},
      {"\"\"", true, "", false},
      {"\"j,n\"", true, "j,n", false},
      {"j,", false, "", false},
      {"j,n", false, "", false},
      {"\"j\" x", false, "", false},
      {",", false, "", false},
      {"\t\nj", true, "j", true},
      {"j\t", true, "j\t", false},
  };
  for (const auto& c : cases) {
    ParsedItem p = parse_item(c.line);
    EXPECT_EQ(p.ends_line, c.accepted) << "[" << c.line << "]";
    if (c.accepted) {
      EXPECT_EQ(p.item, c.item) << "[" << c.line << "]";
      EXPECT_EQ(strings_equal(p.item, "j"), c.equals_j) << "[" << c.line << "]";
    }
  }
}

// Same length and the same byte at every position, nothing else: no folding of case, no
// trimming, no end at a zero byte, no sign trouble with bytes above 127.
TEST(StringsEqual, ExactBytes) {
  using namespace std::string_literals;
  // The two long strings differ only in their 255th byte, so a comparison that stops early would
  // take them for equal.
  const std::string long_a(255, 'a');
  std::string long_b = long_a;
  long_b.back() = 'b';
  struct { std::string a, b; bool equal; } cases[] = {
      {"", "", true},
      {"n", "n", true},
      {"j", "j ", false},
      {" j", "j", false},
      {"n", "N", false},
      {"j", "", false},
      {"j"s, "j\0"s, false},
      {"j\0a"s, "j\0b"s, false},
      {"j\0a"s, "j\0a"s, true},
      {"\x81", "\x9A", false},   // u and U with the umlaut: no case folding above 127 either
      {"\x81", "\x81", true},
      {"\xFF", "\x7F", false},
      {"\xE9", "e", false},
      {long_a, long_a, true},
      {long_a, long_b, false},
      {long_a, long_a.substr(0, 254), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strings_equal(c.a, c.b), c.equal) << "[" << c.a << "] and [" << c.b << "], " << c.a.size() << " and "
                                                << c.b.size() << " bytes";
    EXPECT_EQ(strings_equal(c.b, c.a), c.equal) << "[" << c.b << "] and [" << c.a << "]";
  }
}

class ReadAnswer : public test::SimTest {
 protected:
  void SetUp() override {
    start_services();
    clear_screen(ctx);
  }
  // Each line typed a key at a time, then Enter.
  void lines(const std::vector<std::string>& typed) {
    for (const auto& line : typed) {
      std::vector<std::string> keys;
      for (char c : line) keys.push_back(std::string(1, c));
      keys.push_back("Enter");
      one_by_one(keys);
    }
  }
};

// The four questions fill rows 1 to 4, so typing starts in row 5. The comma refuses "j,", the
// message follows after a blank row, and the second try lands in row 8.
TEST_F(ReadAnswer, ARefusedLineIsTypedAgainBelowTheMessage) {
  for (int i = 0; i < 4; ++i) print_line(ctx, "question " + std::to_string(i));
  TextString answer = "old";
  lines({"j,", "n"});
  read_answer(ctx, "", answer);
  EXPECT_EQ(answer, "n");
  EXPECT_EQ(text(5), "j,");
  EXPECT_EQ(text(6), "");
  EXPECT_EQ(text(7), "Korrigieren Sie die Eingabe");
  EXPECT_EQ(text(8), "n");
  EXPECT_EQ(ctx.screen.cursor_row, 9);
  EXPECT_EQ(ctx.screen.cursor_column, 1);
}

TEST_F(ReadAnswer, ARefusedLineLeavesTheAnswerAlone) {
  TextString answer = "old";
  lines({"\"j\" x", "  \"j\"  "});
  read_answer(ctx, "", answer);
  EXPECT_EQ(answer, "j");
}

// 80 characters fill row 1 and carry the cursor to row 2; Enter then moves it on to row 3, which
// leaves row 2 blank.
TEST_F(ReadAnswer, AnAnswerReachingColumn80IsFollowedByABlankRow) {
  TextString answer;
  lines({std::string(80, 'n')});
  read_answer(ctx, "", answer);
  EXPECT_EQ(answer.size(), 80u);
  EXPECT_EQ(ctx.screen.cursor_row, 3);
}

TEST_F(ReadAnswer, ThePromptIsWrittenAsItIs) {
  TextString answer;
  lines({"x"});
  read_answer(ctx, "A?", answer);
  EXPECT_EQ(text(1), "A?x");
}

TEST(ReadAnswerRedirected, OutputRedirectedKeyboardMakesASecondLineEndOnTheDisplay) {
  SimRig rig;
  rig.console.redirect_output();
  init_screen(rig.ctx);
  reset_sound(rig.ctx);
  install_keyboard_handlers(rig.ctx);
  clear_screen(rig.ctx);
  for (char c : std::string("ja")) {
    KeyEvent e;
    e.key = Key::character(static_cast<uint8_t>(c));
    rig.keyboard.schedule(0, e);
  }
  // Enter is scheduled later than the two letters, which both have time 0, so it ends the line
  // after "ja".
  KeyEvent enter;
  parse_key_event("Enter", enter);
  rig.keyboard.schedule(1000, enter);
  TextString answer;
  read_answer(rig.ctx, "", answer);
  EXPECT_EQ(answer, "ja");
  EXPECT_EQ(rig.console.output(), "ja\r\n");
  EXPECT_EQ(rig.ctx.screen.cursor_row, 2) << "the display moved on as well";
  EXPECT_EQ(rig.display.row_bytes(1).substr(0, 2), "ja");
}

}  // namespace
}  // namespace spk
