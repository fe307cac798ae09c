// The bytes that show each code page 437 glyph on a terminal: UTF-8, or a single-byte
// character set of the locale, with the glyph's nearest ASCII form where the character
// set (or the font of a Linux console) lacks it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace spk {

class GlyphEncoding {
 public:
  // UTF-8 with every glyph.
  GlyphEncoding();
  // The character set named as nl_langinfo(CODESET) names it. `shown` says which code
  // points the terminal's font can show (all when empty).
  static GlyphEncoding for_charset(const std::string& codeset,
                                   const std::function<bool(char32_t)>& shown = {});

  void append(std::string& out, uint8_t glyph) const { out += bytes_[glyph]; }
  const std::string& bytes(uint8_t glyph) const { return bytes_[glyph]; }
  bool utf8() const { return utf8_; }

 private:
  std::array<std::string, 256> bytes_;
  bool utf8_ = true;
};

// Whether a codeset name is UTF-8 ("UTF-8", "utf8").
bool is_utf8_codeset(const std::string& codeset);

}  // namespace spk
