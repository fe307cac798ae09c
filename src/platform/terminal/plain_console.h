// Standard output on a terminal that cannot address cells (TERM unset or dumb, or one
// that answers nothing and has no cursor addressing): the show goes out as text, as it
// goes to a redirected standard output, while the terminal's line mode echoes what is
// typed. Every glyph reaches the terminal in its character set; no byte of a typed line
// goes back to it raw.
#pragma once

#include "platform/host/host_console.h"
#include "platform/terminal/glyph_encoding.h"

namespace spk {

class PlainConsole : public HostConsole {
 public:
  PlainConsole(const StandardStreams& streams, GlyphEncoding glyphs);

  bool output_redirected() override { return true; }
  void write_output(const uint8_t* bytes, size_t n) override;

  // The bytes that show the show's bytes as text on the terminal: line ends, tab,
  // backspace and bell as they are, every other byte as its glyph.
  static std::string text_of(const GlyphEncoding& glyphs, const uint8_t* bytes, size_t n);

  // At the end: a line end when the text stopped inside a line (after "*Unterbrochen*"),
  // so that what the shell writes next starts a line of its own.
  void leave_line();

 private:
  GlyphEncoding glyphs_;
  bool output_terminal_;
  bool inside_line_ = false;
};

}  // namespace spk
