/*
 * Output for a terminal is turned into glyph text and output for a file passes unchanged; only the
 * terminal path records whether a line is still open, which leave_line() later closes.
 */
#include "platform/terminal/plain_console.h"

namespace spk {

PlainConsole::PlainConsole(const StandardStreams& streams, GlyphEncoding glyphs)
    : HostConsole(streams), glyphs_(std::move(glyphs)), output_terminal_(!streams.output_redirected()) {}

std::string PlainConsole::text_of(const GlyphEncoding& glyphs, const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13)
      out += static_cast<char>(b);
    else
      glyphs.append(out, b);
  }
  return out;
}

void PlainConsole::write_output(const uint8_t* bytes, size_t n) {
  if (!output_terminal_) {  // a file gets the bytes themselves
    HostConsole::write_output(bytes, n);
    return;
  }
  std::string text = text_of(glyphs_, bytes, n);
  HostConsole::write_output(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // An empty write keeps the earlier state, and bytes[n - 1] needs n > 0; text ending in '\r'
  // still counts as inside a line.
  if (n > 0) inside_line_ = bytes[n - 1] != '\n';
}

void PlainConsole::leave_line() {
  if (!output_terminal_ || !inside_line_) return;
  static const uint8_t kLineEnd[] = {'\r', '\n'};
  HostConsole::write_output(kLineEnd, sizeof kLineEnd);
  // A second call then writes nothing.
  inside_line_ = false;
}

}  // namespace spk
