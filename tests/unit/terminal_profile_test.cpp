// What the program makes of a terminal: cell addressing or plain text, colours, the
// character set its glyphs go out in, and the notices' wrapping.
#include "platform/terminal/terminal_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "platform/host/user_notice.h"
#include "platform/terminal/glyph_encoding.h"
#include "platform/terminal/plain_console.h"

namespace spk {
namespace {

// The fields not set here, such as locale_unset and inside_tmux, keep the struct's own defaults
// until a test sets them.
TerminalEnvironment env_of(std::string term, std::string colorterm = "", bool no_color = false) {
  TerminalEnvironment e;
  e.term = std::move(term);
  e.colorterm = std::move(colorterm);
  e.no_color = no_color;
  e.codeset = "UTF-8";
  return e;
}

TEST(TerminalProfile, TerminfoEntriesOfTheSystem) {
  TerminfoFacts dumb = read_terminfo("dumb");
  EXPECT_TRUE(dumb.found);
  EXPECT_FALSE(dumb.cursor_addressing);
  TerminfoFacts xterm = read_terminfo("xterm-256color");
  EXPECT_TRUE(xterm.found);
  EXPECT_TRUE(xterm.cursor_addressing);
  EXPECT_EQ(xterm.colours, 256);
  TerminfoFacts linux_console = read_terminfo("linux");
  EXPECT_TRUE(linux_console.cursor_addressing);
  EXPECT_EQ(linux_console.colours, 8);
  // Erasing fills with the current background on xterm and the Linux console, not on
  // screen (whose blanks are then written as spaces).
  EXPECT_TRUE(xterm.erase_fills_colour);
  EXPECT_TRUE(linux_console.erase_fills_colour);
  EXPECT_FALSE(read_terminfo("screen").erase_fills_colour);
  EXPECT_FALSE(dumb.erase_fills_colour);
  EXPECT_FALSE(read_terminfo("no-such-terminal-here").found);
  EXPECT_FALSE(read_terminfo("").found);
}

// A compiled entry in the 16-bit format with a names section of `names` bytes: "bce"
// set, 88 colours, "cup" present.
std::string entry_with_names(size_t names) {
  // The layout is a 12-byte header, then names, flags, numbers, string offsets and the string
  // table. `names` must be at least 1, since the NUL that ends the section counts towards it.
  std::string b;
  auto put16 = [&b](int v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>((v >> 8) & 0xff);
  };
  // The header words: the format's magic number, then the sizes of the five sections. A names size
  // of 60000 is EA60 in hex, which a reader taking it as signed would see as -5536.
  for (int v : {0432, static_cast<int>(names), 29, 14, 11, 1}) put16(v);
  b += std::string(names - 1, 'n') + '\0';
  // The counts stop just after the capability wanted in each section: flag 28 is "bce", number 13
  // is "colors", string 10 is "cup".
  b += std::string(28, '\0') + '\1';
  // Numbers start on an even offset. The 12 header bytes leave the parity alone, so names + 29
  // decides: 16 + 29 = 45 is odd and gets a byte of padding, without which the numbers and offsets
  // would be read one byte off.
  if ((names + 29) % 2) b += '\0';
  for (int i = 0; i < 14; ++i) put16(i == 13 ? 88 : -1);
  // "cup" points at offset 0 of the string table, whose one byte is the NUL added below. It is
  // present though empty, and has to count as cursor addressing.
  for (int i = 0; i < 11; ++i) put16(i == 10 ? 0 : -1);
  return b + '\0';
}

// An entry is read whole whatever its size (one read or many), up to the largest the
// format can address.
TEST(TerminalProfile, TerminfoEntriesOfAnySize) {
  std::string dir = testing::TempDir() + "/spk-terminfo-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  mkdir((dir + "/b").c_str(), 0700);
  const char* before = std::getenv("TERMINFO");
  // Copied before setenv, which may invalidate the string getenv returned; `before` itself is
  // later tested for null and not read through.
  std::string saved = before ? before : "";
  setenv("TERMINFO", dir.c_str(), 1);
  // With these even sizes a file is names + 93 bytes long: 4000 gives 4093 and 4090 gives 4183, on
  // either side of 4096.
  for (size_t names : {16, 4000, 4090, 9000, 60000}) {
    std::ofstream(dir + "/b/big") << entry_with_names(names);
    TerminfoFacts facts = read_terminfo("big");
    EXPECT_TRUE(facts.found) << names;
    EXPECT_TRUE(facts.erase_fills_colour) << names;
    EXPECT_EQ(facts.colours, 88) << names;
    EXPECT_TRUE(facts.cursor_addressing) << names;
  }
  // An unset TERMINFO differs from an empty one, so it is removed again. The checks above are
  // EXPECTs, which carry on after a failure, so the restore and the clean-up still run.
  if (before)
    setenv("TERMINFO", saved.c_str(), 1);
  else
    unsetenv("TERMINFO");
  unlink((dir + "/b/big").c_str());
  rmdir((dir + "/b").c_str());
  rmdir(dir.c_str());
}

// The facts are given as found, colours and cursor_addressing. The terminal's answer decides where
// terminfo has no entry: odd-terminal gets cells with an answer and plain text without one.
TEST(TerminalProfile, CellsOrPlainText) {
  TerminfoFacts none, with_cup{true, 8, true}, without_cup{true, -1, false};
  struct Case {
    const char* term;
    TerminfoFacts facts;
    bool answered, asked, cells;
  } cases[] = {
      {"", none, true, false, false},             // TERM unset: never asked, plain
      {"dumb", without_cup, true, false, false},  // even if something answered
      {"xterm", with_cup, false, true, true},     // terminfo says it can
      {"xterm", with_cup, true, true, true},
      {"odd-terminal", none, true, true, true},   // unknown, but it answered
      {"odd-terminal", none, false, true, false},
      {"printer", without_cup, false, true, false},
  };
  for (const Case& c : cases) {
    TerminalEnvironment e = env_of(c.term);
    EXPECT_EQ(may_address_cells(e), c.asked) << c.term;
    EXPECT_EQ(addresses_cells(e, c.facts, c.answered), c.cells) << c.term << " answered " << c.answered;
  }
}

// 256 colours alone give Ansi16; it takes COLORTERM to reach TrueColor. An entry that states no
// colours (-1) means Mono, while a terminal with no entry at all is taken to have 16.
TEST(TerminalProfile, ColoursByCapability) {
  TerminfoFacts none, mono{true, -1, true}, eight{true, 8, true}, many{true, 256, true};
  struct Case {
    TerminalEnvironment env;
    TerminfoFacts facts;
    ColourMode want;
  } cases[] = {
      {env_of("xterm-256color"), many, ColourMode::Ansi16},
      {env_of("xterm-256color", "truecolor"), many, ColourMode::TrueColor},
      {env_of("xterm-256color", "24bit"), many, ColourMode::TrueColor},
      {env_of("xterm-256color", "truecolor", true), many, ColourMode::Mono},  // NO_COLOR wins
      {env_of("linux"), eight, ColourMode::Ansi8},
      {env_of("vt100"), mono, ColourMode::Mono},
      {env_of("odd-terminal"), none, ColourMode::Ansi16},
      {env_of("xterm", "", true), eight, ColourMode::Mono},
  };
  for (const Case& c : cases) EXPECT_EQ(colour_mode(c.env, c.facts), c.want) << c.env.term << " " << c.env.colorterm;
}

// LANG=C and no locale at all both report ANSI_X3.4-1968, so locale_unset tells a choice from the
// lack of one. A set locale is obeyed; the terminal's name and tmux count when it is unset.
TEST(TerminalProfile, TheCharacterSetToWrite) {
  struct Case {
    const char* term;
    const char* codeset;
    bool unset, tmux;
    const char* want;
  } cases[] = {
      {"xterm-256color", "UTF-8", false, false, "UTF-8"},
      {"xterm-256color", "ISO-8859-1", false, false, "ISO-8859-1"},
      {"xterm-256color", "ANSI_X3.4-1968", false, false, "ANSI_X3.4-1968"},  // LANG=C
      {"xterm-256color", "ANSI_X3.4-1968", true, false, "ANSI_X3.4-1968"},   // unset, unknown terminal
      {"xterm-kitty", "ANSI_X3.4-1968", true, false, "UTF-8"},               // unset, a UTF-8 terminal
      {"screen", "ANSI_X3.4-1968", true, true, "UTF-8"},                     // unset, inside tmux
      {"xterm-kitty", "ANSI_X3.4-1968", false, false, "ANSI_X3.4-1968"},     // set to C: as set
  };
  for (const Case& c : cases) {
    TerminalEnvironment e = env_of(c.term);
    e.codeset = c.codeset;
    e.locale_unset = c.unset;
    e.inside_tmux = c.tmux;
    EXPECT_EQ(output_codeset(e), c.want) << c.term << " " << c.codeset;
  }
}

// Glyphs are code page 437 bytes. Latin-1 has 0x81 as FC, but it lacks the box corner 0xC9, which
// falls back to "+" in both columns.
TEST(GlyphEncoding, EachGlyphInTheCharacterSetOrItsNearestAscii) {
  struct Case {
    uint8_t glyph;
    const char* latin1;
    const char* ascii;
  } cases[] = {
      {0x81, "\xFC", "u"},  {0x84, "\xE4", "a"}, {0x99, "\xD6", "O"}, {0xE1, "\xDF", "s"},
      {0x9C, "\xA3", "L"},  {0xF8, "\xB0", "o"}, {0xFD, "\xB2", "2"}, {0xAB, "\xBD", "/"},
      {0xC9, "+", "+"},     {0xCD, "=", "="},    {0xB3, "|", "|"},    {0xC4, "-", "-"},
      {0xDB, "#", "#"},     {0xB0, ".", "."},    {0x01, "o", "o"},    {0x1B, "<", "<"},
      {0x18, "^", "^"},     {0x7F, "^", "^"},    {0xE3, "p", "p"},    {0xEC, "8", "8"},
      {'A', "A", "A"},      {' ', " ", " "},     {0x00, " ", " "},    {0xFF, "\xA0", " "},
  };
  GlyphEncoding latin1 = GlyphEncoding::for_charset("ISO-8859-1");
  GlyphEncoding ascii = GlyphEncoding::for_charset("ANSI_X3.4-1968");
  GlyphEncoding utf8 = GlyphEncoding::for_charset("UTF-8");
  EXPECT_FALSE(latin1.utf8());
  EXPECT_TRUE(utf8.utf8());
  for (const Case& c : cases) {
    EXPECT_EQ(latin1.bytes(c.glyph), c.latin1) << int(c.glyph);
    EXPECT_EQ(ascii.bytes(c.glyph), c.ascii) << int(c.glyph);
  }
  EXPECT_EQ(utf8.bytes(0x81), "ü");
  EXPECT_EQ(utf8.bytes(0xC9), "╔");
  EXPECT_EQ(utf8.bytes(0x01), "☺");
  // Every glyph in the ASCII fallback is one printable character.
  for (int b = 0; b < 256; ++b) {
    const std::string& s = ascii.bytes(static_cast<uint8_t>(b));
    ASSERT_EQ(s.size(), 1u) << b;
    EXPECT_GE(s[0], 0x20) << b;
    EXPECT_LT(s[0], 0x7F) << b;
  }
}

TEST(GlyphEncoding, AConsoleFontWithoutAGlyphGetsItsAsciiForm) {
  // A font with the Latin letters and the single box lines but no double ones, no faces.
  auto shown = [](char32_t cp) { return cp == U'ü' || cp == U'│' || cp == U'─' || cp == U'█'; };
  // The predicate is asked about Unicode code points, not code page bytes: 0xC9 is ╔, which this
  // font lacks, so it becomes "+".
  GlyphEncoding e = GlyphEncoding::for_charset("UTF-8", shown);
  EXPECT_EQ(e.bytes(0x81), "ü");
  EXPECT_EQ(e.bytes(0xB3), "│");
  EXPECT_EQ(e.bytes(0xDB), "█");
  EXPECT_EQ(e.bytes(0xC9), "+");
  EXPECT_EQ(e.bytes(0x01), "o");
  EXPECT_EQ(e.bytes(0x84), "a");
  EXPECT_EQ(e.bytes('x'), "x");
}

TEST(PlainText, LineEndsTabBellAndBackspaceAsTheyAreEveryOtherByteAsItsGlyph) {
  GlyphEncoding latin1 = GlyphEncoding::for_charset("ISO-8859-1");
  // Byte 27 goes out as its glyph, an arrow or "<", so the "[31m" after it is printed as text and
  // does not colour the terminal. The final 0 is data too and prints as a space; sizeof counts it.
  const uint8_t bytes[] = {'j', 13, 10, 9, 7, 8, 27, '[', '3', '1', 'm', 12, 0x81, 0};
  EXPECT_EQ(PlainConsole::text_of(latin1, bytes, sizeof bytes), "j\r\n\t\a\b<[31m*\xFC ");
  GlyphEncoding utf8;
  EXPECT_EQ(PlainConsole::text_of(utf8, bytes, sizeof bytes), "j\r\n\t\a\b←[31m♀ü ");
}

TEST(UserNotice, WrappedAtWordBoundaries) {
  const std::string notice = "speakertest: no audio output found (no sound server or device); the show runs silently";
  // The line is 77 characters up to "runs", and "silently" would make it 86. At width 60 it breaks
  // after 54, as "device);" would reach 63. The newline replaces the space at the break.
  EXPECT_EQ(wrap_words(notice, 80),
            "speakertest: no audio output found (no sound server or device); the show runs\nsilently\n");
  EXPECT_EQ(wrap_words(notice, 60),
            "speakertest: no audio output found (no sound server or\ndevice); the show runs silently\n");
  EXPECT_EQ(wrap_words("short", 80), "short\n");
  // A word longer than the width, 12 letters against 5, stays whole on a line of its own.
  EXPECT_EQ(wrap_words("a verylongword b", 5), "a\nverylongword\nb\n");
}

}  // namespace
}  // namespace spk
