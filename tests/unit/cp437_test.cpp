/*
 * Checks the byte-to-character table in both directions, then the UTF-8 helpers built around
 * single bytes and whole strings. Together the tests demand that bytes 1 to 255 map to distinct
 * printable characters that lead back to the same byte, and that text with no matching byte is
 * dropped.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace spk {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shows as a plain space, so it has no glyph of its own.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437::to_unicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    EXPECT_GE(cp, 0x20u) << "byte " << b << " would reach the terminal as a control character";
    EXPECT_NE(cp, 0x7Fu);
    auto back = cp437::from_unicode(cp);
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp437, BlanksAndKnownGlyphs) {
  EXPECT_EQ(cp437::to_unicode(0), U' ');
  EXPECT_EQ(cp437::to_unicode(255), U'\u00A0');
  struct { uint8_t byte; char32_t glyph; } cases[] = {
      {1, U'☺'}, {8, U'◘'}, {13, U'♪'}, {27, U'←'}, {127, U'⌂'}, {0x81, U'ü'},
      {0x84, U'ä'}, {0x94, U'ö'}, {0xE1, U'ß'}, {0xB3, U'│'}, {0xDB, U'█'}, {0xFE, U'■'},
  };
  for (auto c : cases) EXPECT_EQ(cp437::to_unicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, Utf8BothWays) {
  std::string s;
  cp437::append_utf8(s, 0x81);
  EXPECT_EQ(s, "ü");
  EXPECT_EQ(cp437::from_utf8("Test durchgeführt"), "Test durchgef\x81hrt");
  EXPECT_EQ(cp437::from_utf8("a€b"), "ab");  // no byte for the euro sign
  EXPECT_EQ(cp437::from_utf8("\xC3"), "");    // cut off
}

}  // namespace
}  // namespace spk
