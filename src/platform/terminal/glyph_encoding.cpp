/*
 * Builds a table of 256 byte strings, one per glyph, so that append() is a plain lookup. The
 * constructor fills it with UTF-8, and for_charset() then replaces the entries that the character
 * set or font calls for, using the ASCII fallback when conversion gives no usable byte.
 */
#include "platform/terminal/glyph_encoding.h"

#include <iconv.h>

#include <cctype>

#include "platform/cp437.h"

namespace spk {

// Ignores case, '-' and '_', so "UTF-8" and "utf8" both compare as "utf8".
bool is_utf8_codeset(const std::string& codeset) {
  std::string c;
  for (char ch : codeset)
    if (ch != '-' && ch != '_') c += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return c == "utf8";
}

GlyphEncoding::GlyphEncoding() {
  for (int b = 0; b < 256; ++b) cp437::append_utf8(bytes_[b], static_cast<uint8_t>(b));
}

GlyphEncoding GlyphEncoding::for_charset(const std::string& codeset, const std::function<bool(char32_t)>& shown) {
  GlyphEncoding e;
  e.utf8_ = is_utf8_codeset(codeset);
  // The value -1 means no converter, either because UTF-8 needs none or because iconv does not
  // know the codeset; in the latter case each glyph outside ASCII falls back.
  iconv_t cd = e.utf8_ ? reinterpret_cast<iconv_t>(-1) : iconv_open(codeset.c_str(), "UTF-8");
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    char32_t cp = cp437::to_unicode(byte);
    std::string& out = e.bytes_[b];
    bool fallback = shown && cp >= 0x80 && !shown(cp);
    if (!fallback && !e.utf8_) {
      // ASCII goes out as itself; anything else through iconv, one glyph at a time.
      out.clear();
      if (cp < 0x80) {
        out = static_cast<char>(cp);
      } else if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::string in;
        cp437::append_utf8_cp(in, cp);
        char buf[8];
        char* src = in.data();
        size_t src_left = in.size();
        char* dst = buf;
        size_t dst_left = sizeof buf;
        // Resets any shift state left by the previous glyph, so each one converts on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) && src_left == 0 &&
            iconv(cd, nullptr, nullptr, &dst, &dst_left) != static_cast<size_t>(-1))
          out.assign(buf, static_cast<size_t>(dst - buf));
        // A converter that stands in a replacement character for what it lacks is no help.
        if (out.size() != 1 || out == "?") out.clear();
      }
      if (out.empty()) fallback = true;
    }
    if (fallback) out = std::string(1, cp437::ascii_fallback(byte));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return e;
}

}  // namespace spk
