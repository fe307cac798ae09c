// The glyphs that the font of a Linux virtual console can show: its Unicode map, read
// from the console. A glyph outside it would show as a blank or a box.
#pragma once

#include <functional>

namespace spk {

// Which code points the console's font shows; empty when fd is not a virtual console
// (or its map cannot be read), so nothing is known to be missing.
std::function<bool(char32_t)> console_font_coverage(int fd);

}  // namespace spk
