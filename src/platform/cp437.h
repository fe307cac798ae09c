// Code page 437: every byte's glyph as a Unicode code point, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace spk::cp437 {

// The glyph of a byte; 0 and 255 are blanks.
char32_t to_unicode(uint8_t byte);
// The glyph's nearest ASCII form: a printable character, for character sets without it.
char ascii_fallback(uint8_t byte);
// The byte whose glyph is the code point, if there is one.
std::optional<uint8_t> from_unicode(char32_t cp);
// Appends the UTF-8 encoding of the byte's glyph.
void append_utf8(std::string& out, uint8_t byte);
// Appends the UTF-8 encoding of a code point.
void append_utf8_cp(std::string& out, char32_t cp);
// The bytes of a UTF-8 text of glyphs (characters without a byte are dropped).
std::string from_utf8(const std::string& text);

}  // namespace spk::cp437
