/*
 * Translates between code page 437 bytes, Unicode and UTF-8. Bytes go out through kGlyphs, the one
 * table that to_unicode() and append_utf8() read; code points come back through a hash map built
 * from it on first use. from_utf8() decodes a text and sends each code point through
 * from_unicode(), dropping what has no byte.
 */
#include "platform/cp437.h"

#include <unordered_map>

namespace spk::cp437 {
namespace {

// Indexed by the byte. Bytes 1 to 31 and 127 have their picture glyphs here, not the control
// characters.
constexpr char32_t kGlyphs[256] = {
    U' ',    U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►',    U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ',    U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0',    U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@',    U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P',    U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`',    U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p',    U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç',    U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É',    U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á',    U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░',    U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└',    U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨',    U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α',    U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡',    U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

const std::unordered_map<char32_t, uint8_t>& reverse_table() {
  static const auto table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    // Going down lets the lowest byte win if a glyph stands in the table twice. Byte 0 is left
    // out, since its blank is the space, which belongs to 32.
    for (int b = 255; b >= 1; --b) t[kGlyphs[b]] = static_cast<uint8_t>(b);
    t[U' '] = 32;
    t[U'ß'] = 225;  // also the Greek beta of the table
    t[U'β'] = 225;
    // Look-alikes are accepted on the way in only: the Greek mu shares 230 with the micro sign,
    // and the empty set sign becomes 237, which to_unicode() gives back as phi.
    t[U'μ'] = 230;
    t[U'Ω'] = 234;
    t[U'∅'] = 237;
    t[U'∈'] = 238;
    return t;
  }();
  return table;
}


// The nearest ASCII form of every glyph, for character sets that lack it: letters lose
// their accents, box drawing becomes + - | =, shades and blocks #, symbols a look-alike.
constexpr char kAscii[257] =
    " oo****.#o#*****><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--//!<>.:#|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "asGpSsutFOOd8fen=+><()/~o..vn2# ";

}  // namespace

char ascii_fallback(uint8_t byte) { return kAscii[byte]; }

char32_t to_unicode(uint8_t byte) { return kGlyphs[byte]; }

std::optional<uint8_t> from_unicode(char32_t cp) {
  // ASCII keeps its value without a look at the table, so a line feed stays byte 10, and control
  // characters pass through.
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  const auto& t = reverse_table();
  auto it = t.find(cp);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// The first byte carries the length and the top bits, each further byte six bits more: U+00E9
// becomes C3 A9.
void append_utf8_cp(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The glyph is written, not the control character: byte 10 appends the picture U+25D9 and no line
// break.
void append_utf8(std::string& out, uint8_t byte) { append_utf8_cp(out, kGlyphs[byte]); }

std::string from_utf8(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t len;
    // The lead byte's high bits give the length, and its low bits start the code point. A byte
    // that cannot lead is skipped alone.
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { ++i; continue; }
    // A sequence cut off by the end of the text is dropped.
    if (i + len > text.size()) break;
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped, so that the byte that broke the sequence is read afresh: C3
    // 41 still yields A.
    if (!ok) { ++i; continue; }
    i += len;
    if (auto b = from_unicode(cp)) out += static_cast<char>(*b);
  }
  return out;
}

}  // namespace spk::cp437
