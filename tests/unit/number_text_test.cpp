/*
 * Formats single-precision numbers as text and prints them on the screen or to redirected output.
 * The format_single tests use chosen values and raw bit patterns; the PrintNumber tests add the
 * trailing blank, the line end and the wrapping of an item that does not fit.
 */
#include "screen/number_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "sim_fixture.h"

namespace spk {
namespace {

// Copying the bits keeps a NaN's sign and payload, which the text depends on.
float from_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Up to seven digits are written plainly, without a zero before the point; beyond that the
// exponent form takes over. 9999999.5f is already 10000000 as a float, since floats of that size
// are 1 apart and the tie goes to the even one.
TEST(NumberText, Table) {
  struct { float value; const char* text; } cases[] = {
      {1, " 1"}, {2, " 2"}, {3, " 3"}, {10, " 10"}, {-1, "-1"}, {0, " 0"}, {-0.0f, " 0"},
      {0.5f, " .5"}, {-0.5f, "-.5"}, {37.5f, " 37.5"}, {1.1f, " 1.1"},
      {1.0f / 3, " .3333333"}, {2.0f / 3, " .6666667"}, {1234567, " 1234567"},
      {12345678, " 1.234568E+07"}, {10000000, " 1E+07"}, {9999999.5f, " 1E+07"},
      {0.0000001f, " .0000001"}, {0.00000015f, " 1.5E-07"}, {0.00000001f, " 1E-08"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {std::numeric_limits<float>::infinity(), " 1.#INF"},
      {-std::numeric_limits<float>::infinity(), "-1.#INF"},
      {9999999, " 9999999"}, {5000, " 5000"}, {0.001f, " .001"}, {100, " 100"},
      {-12345678, "-1.234568E+07"}, {1e38f, " 1E+38"}, {0.1f, " .1"}, {4987, " 4987"},
  };
  for (auto c : cases) EXPECT_EQ(format_single(c.value), c.text) << c.value;
}

TEST(NumberText, NotANumber) {
  EXPECT_EQ(format_single(from_bits(0xFFC00000)), "-1.#IND");
  EXPECT_EQ(format_single(from_bits(0x7FC00000)), " 1.#NAN");
  EXPECT_EQ(format_single(from_bits(0x7F800001)), " 1.#NAN");
  EXPECT_EQ(format_single(from_bits(0xFFC00001)), "-1.#NAN");
}

TEST(NumberText, OnlyTheEighthDigitRounds) {
  // 0.12345674633979797...: the 8th digit is 4, so the 6 after it rounds nothing.
  EXPECT_EQ(format_single(from_bits(0x3DFCD6E4)), " .1234567");
  // 0.0099999997764825...: seven nines carried over become a single 1.
  EXPECT_EQ(format_single(from_bits(0x3C23D70A)), " .01");
  // The value is slightly below 0.000001: its eighth digit is a 9 and carries through the seven
  // nines before it.
  EXPECT_EQ(format_single(from_bits(0x358637BD)), " .000001");
}

TEST(NumberText, EveryPatternHasAShortText) {
  // The step is a little over 2^24, so the 255 patterns have each top byte from 00h to FEh once.
  // The bound stops the loop before the addition can wrap round to 0. The longest form, such as
  // "-1.234568E+07", has 13 characters.
  for (uint32_t bits = 0; bits < 0xFFFFFFFFu - 0x01000193u; bits += 0x01000193u) {
    std::string s = format_single(from_bits(bits));
    EXPECT_GE(s.size(), 2u);
    EXPECT_LE(s.size(), 13u) << std::hex << bits;
    EXPECT_TRUE(s[0] == ' ' || s[0] == '-');
  }
}

class PrintNumber : public test::SimTest {};

TEST_F(PrintNumber, PrintsTheTextAndABlankAsOneItem) {
  start_services();
  clear_screen(ctx);
  print_number(ctx, 3);
  EXPECT_EQ(text(1), " 3");
  EXPECT_EQ(rig.display.cell(1, 3).glyph, ' ');
  EXPECT_EQ(ctx.screen.cursor_row, 2);
  EXPECT_EQ(ctx.screen.cursor_column, 1);
  // In column 70 an item of 14 bytes does not fit: it starts on the next row.
  for (int i = 0; i < 69; ++i) put_char(ctx, 'x');
  print_number(ctx, 12345678);
  EXPECT_EQ(text(3), " 1.234568E+07");
}

TEST_F(PrintNumber, RedirectedBytes) {
  rig.console.redirect_output();
  start_services();
  print_number(ctx, 3);
  EXPECT_EQ(rig.console.output(), std::string(" 3 \r\n"));
}

}  // namespace
}  // namespace spk
