#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace spk {
namespace {

// Modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl) to the key's modifier state.
uint8_t mods_of(int param) {
  int bits = param > 0 ? param - 1 : 0;
  uint8_t m = 0;
  if (bits & 1) m |= kShift;
  if (bits & 2) m |= kAlt;
  if (bits & 4) m |= kCtrl;
  return m;
}

// "a;b:c;d" into fields of sub-parameters (-1 for an empty one; numbers saturate).
std::vector<std::vector<int>> split_params(const std::string& s) {
  constexpr int kLargest = 1000000000;
  std::vector<std::vector<int>> fields(1);
  int number = -1;
  for (char c : s) {
    if (c == ';' || c == ':') {
      fields.back().push_back(number);
      number = -1;
      if (c == ';') fields.emplace_back();
    } else if (c >= '0' && c <= '9') {
      int digit = c - '0';
      number = number < 0 ? digit : number > (kLargest - digit) / 10 ? kLargest : number * 10 + digit;
    }
  }
  fields.back().push_back(number);
  return fields;
}

int field(const std::vector<std::vector<int>>& f, size_t i, size_t sub, int fallback) {
  if (i >= f.size() || sub >= f[i].size() || f[i][sub] < 0) return fallback;
  return f[i][sub];
}

ExtKey tilde_key(int n) {
  switch (n) {
    case 1: case 7: return ExtKey::Home;
    case 4: case 8: return ExtKey::End;
    case 2: return ExtKey::Ins;
    case 3: return ExtKey::Del;
    case 5: return ExtKey::PgUp;
    case 6: return ExtKey::PgDn;
    case 11: return ExtKey::F1;
    case 12: return ExtKey::F2;
    case 13: return ExtKey::F3;
    case 14: return ExtKey::F4;
    case 15: return ExtKey::F5;
    case 17: return ExtKey::F6;
    case 18: return ExtKey::F7;
    case 19: return ExtKey::F8;
    case 20: return ExtKey::F9;
    case 21: return ExtKey::F10;
    case 23: return ExtKey::F11;
    case 24: return ExtKey::F12;
    default: return ExtKey::Other;
  }
}

ExtKey letter_key(char c) {
  switch (c) {
    case 'A': return ExtKey::Up;
    case 'B': return ExtKey::Down;
    case 'C': return ExtKey::Right;
    case 'D': return ExtKey::Left;
    case 'H': return ExtKey::Home;
    case 'F': return ExtKey::End;
    case 'P': return ExtKey::F1;
    case 'Q': return ExtKey::F2;
    case 'R': return ExtKey::F3;
    case 'S': return ExtKey::F4;
    default: return ExtKey::Other;
  }
}

bool is_alt_letter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '=';
}

// Key codes of the kitty keyboard protocol's functional keys (its private use area).
namespace kitty {
constexpr int kPrivateUseFirst = 57344;
constexpr int kCapsLock = 57358;  // then Scroll Lock
constexpr int kNumLock = 57360;
constexpr int kPrintScreen = 57361;
constexpr int kPause = 57362;
constexpr int kKeypad0 = 57399;
constexpr int kKeypadEnter = 57414;
constexpr int kKeypadLeft = 57417;  // then Right, Up, Down, PgUp, PgDn, Home, End, Ins, Del, Begin
constexpr int kKeypadInsert = 57425;
constexpr int kKeypadBegin = 57427;
constexpr int kLeftShift = 57441;     // Shift, Ctrl, Alt, Super, Hyper, Meta, left then right,
constexpr int kLastModifier = 57452;  // up to the two level-shift keys
}  // namespace kitty

// Keys whose going up leaves a pause on: the modifiers, the lock keys, Print Screen,
// Pause and Ins.
bool is_special_key(int code) {
  return (code >= kitty::kLeftShift && code <= kitty::kLastModifier) ||
         (code >= kitty::kCapsLock && code <= kitty::kPause) || code == kitty::kKeypadInsert;
}

// Caps Lock, Scroll Lock, Num Lock, Print Screen and Pause going down.
KeyInput lock_or_system_key(int code, uint8_t mods, bool repeat) {
  bool ctrl = mods & kCtrl;
  switch (code) {
    case kitty::kNumLock: return KeyInput::of(ctrl ? KeyEventKind::Pause : KeyEventKind::KeyDown, repeat);
    case kitty::kPrintScreen: return KeyInput::of(ctrl ? KeyEventKind::PrintEcho : KeyEventKind::KeyDown, repeat);
    case kitty::kPause: return KeyInput::of(ctrl ? KeyEventKind::CtrlBreak : KeyEventKind::Pause, repeat);
    default: return KeyInput::of(KeyEventKind::KeyDown, repeat);
  }
}

// The keypad: digits and operators as characters, navigation keys as extended keys.
KeyInput keypad_key(int code, uint8_t mods, bool repeat, int text) {
  static const char kCharacters[] = "0123456789./*-+\r=,";
  static const ExtKey kNavigation[] = {ExtKey::Left, ExtKey::Right, ExtKey::Up, ExtKey::Down,
                                       ExtKey::PgUp, ExtKey::PgDn, ExtKey::Home, ExtKey::End,
                                       ExtKey::Ins, ExtKey::Del, ExtKey::Other};
  if (code < kitty::kKeypadLeft && !(mods & (kCtrl | kAlt)) && text)
    return KeyInput::press(Key::character(static_cast<uint8_t>(kCharacters[code - kitty::kKeypad0])), repeat);
  if (code >= kitty::kKeypadLeft) return KeyInput::press(Key::extended(kNavigation[code - kitty::kKeypadLeft], mods), repeat);
  if (code == kitty::kKeypadEnter) return KeyInput::press(Key::character(13), repeat);
  return KeyInput::of(KeyEventKind::KeyDown, repeat);
}

// A key with a Unicode code point, with its modifiers; the text, where the terminal
// reports it, is what the key typed.
KeyInput code_point_key(int code, uint8_t mods, bool repeat, int text) {
  auto typed = [repeat](Key k) { return KeyInput::press(k, repeat); };
  const KeyInput types_nothing = KeyInput::of(KeyEventKind::KeyDown, repeat);
  switch (code) {
    case 13: return typed(Key::character(mods & kCtrl ? 10 : 13));
    case 9: return typed((mods & kShift) ? Key::extended(ExtKey::Tab, mods) : Key::character(9));
    case 127: return typed(Key::character(mods & kCtrl ? 127 : 8));
    case 27: return typed(Key::character(27));
    default: break;
  }
  if ((mods & (kCtrl | kAlt)) == (kCtrl | kAlt) && (code == 'p' || code == 'P'))
    return KeyInput::of(KeyEventKind::PrintEcho, repeat);
  if (mods & kAlt)
    return typed(Key::extended(is_alt_letter(static_cast<uint8_t>(code < 128 ? code : 0)) ? ExtKey::AltLetter : ExtKey::Other, mods));
  if (mods & kCtrl) {
    if (code == '2' || code == '@' || code == ' ') return typed(Key::extended(ExtKey::Digit2, mods));
    int c = code >= 'a' && code <= 'z' ? code - 32 : code;
    if (c >= '@' && c <= '_') return typed(Key::character(static_cast<uint8_t>(c - '@')));
    return types_nothing;
  }
  int cp = text > 0 ? text : code;
  if ((mods & kShift) && text <= 0 && cp >= 'a' && cp <= 'z') cp -= 32;
  auto b = cp437::from_unicode(static_cast<char32_t>(cp));
  if (!b || *b == 0) return types_nothing;
  return typed(Key::character(*b));
}

// A legacy control byte as the PC keyboard would give it.
Key control_key(uint8_t b) {
  if (b == 127) return Key::character(8);    // Backspace
  if (b == 8) return Key::character(127);    // Ctrl+Backspace
  return Key::character(b);
}

}  // namespace

void KeyDecoder::feed(const char* bytes, size_t n) {
  buf_.append(bytes, n);
  decode_all();
}

void KeyDecoder::decode_all() {
  while (pos_ < buf_.size()) {
    if (dropping_) {
      uint8_t b = at(0);
      ++pos_;
      if (b < 0x20 || b >= 0x40) dropping_ = false;  // its final byte, dropped too
      continue;
    }
    if (!decode_one()) break;
  }
  buf_.erase(0, pos_);
  pos_ = 0;
}

void KeyDecoder::flush() {
  dropping_ = false;
  csi_scanned_ = 0;
  if (buf_.empty()) return;
  // An incomplete sequence or character: Esc (a lone Esc is the Esc key), then the
  // rest again as typed.
  std::string rest = buf_.substr(1);
  bool esc = buf_[0] == '\x1b';
  buf_.clear();
  if (esc) press(Key::character(27));
  feed(rest);
  buf_.clear();
  csi_scanned_ = 0;
  dropping_ = false;
}

KeyInput KeyDecoder::next() {
  KeyInput k = out_.front();
  out_.pop_front();
  return k;
}

bool KeyDecoder::decode_one() {
  uint8_t b = at(0);
  if (b == 0x1b) return decode_escape();
  if (b == 0) {
    pos_ += 1;
    press(Key::extended(ExtKey::Digit2, kCtrl));  // Ctrl+2, Ctrl+Space
    return true;
  }
  if (b < 0x80) {
    pos_ += 1;
    press(control_key(b));
    return true;
  }
  return decode_utf8();
}

bool KeyDecoder::decode_escape() {
  if (left() < 2) return false;
  uint8_t c = at(1);
  if (c == '[') return decode_csi();
  if (c == 'O') {
    if (left() < 3) return false;
    char k = static_cast<char>(at(2));
    pos_ += 3;
    ExtKey e = letter_key(k);
    if (e != ExtKey::Other) press(Key::extended(e));
    else if (k == 'M') press(Key::character(13));  // keypad Enter
    return true;
  }
  if (c == 0x1b) {
    // Esc typed twice: the first one alone.
    pos_ += 1;
    press(Key::character(27));
    return true;
  }
  // Alt as an Esc prefix; Ctrl+Alt+P is the print-echo key of terminals that send
  // nothing for Ctrl+Print Screen.
  pos_ += 2;
  if (c == 0x10) emit(KeyInput::of(KeyEventKind::PrintEcho));
  else if (is_alt_letter(c)) press(Key::extended(ExtKey::AltLetter, kAlt));
  else press(Key::extended(ExtKey::Other, kAlt));
  return true;
}

bool KeyDecoder::decode_csi() {
  // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E.
  size_t i = std::max<size_t>(2, csi_scanned_);
  while (i < left() && at(i) >= 0x20 && at(i) < 0x40) {
    ++i;
    if (i - 2 > kMaxParameters) {
      pos_ += i;
      csi_scanned_ = 0;
      dropping_ = true;
      return true;
    }
  }
  csi_scanned_ = i;
  if (i >= left()) return false;
  char final_byte = static_cast<char>(at(i));
  if (i == 2 && final_byte == '[') {
    // Linux console F1-F5: ESC [ [ A..E
    if (left() < 4) return false;
    uint8_t k = at(3);
    pos_ += 4;
    csi_scanned_ = 0;
    if (k >= 'A' && k <= 'E') press(Key::extended(static_cast<ExtKey>(static_cast<int>(ExtKey::F1) + (k - 'A'))));
    return true;
  }
  std::string params = buf_.substr(pos_ + 2, i - 2);
  pos_ += i + 1;
  csi_scanned_ = 0;
  csi(params, final_byte);
  return true;
}

bool KeyDecoder::decode_utf8() {
  uint8_t b = at(0);
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1) {
    pos_ += 1;  // a stray byte: no key
    return true;
  }
  if (left() < len) return false;
  std::string ch = buf_.substr(pos_, len);
  pos_ += len;
  std::string bytes = cp437::from_utf8(ch);
  if (!bytes.empty()) press(Key::character(static_cast<uint8_t>(bytes[0])));
  return true;
}

void KeyDecoder::csi(const std::string& raw, char final_byte) {
  std::string params = raw;
  char prefix = 0;
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<' || params[0] == '=')) {
    prefix = params[0];
    params.erase(0, 1);
  }
  auto f = split_params(params);
  if (prefix == '?') {
    // Replies: the kitty flags, the device attributes; a cursor position report is dropped.
    if (final_byte == 'u') kitty_flags_seen_ = kitty_flags_seen_ || !attributes_seen_;
    else if (final_byte == 'c') attributes_seen_ = true;
    return;
  }
  if (prefix) return;
  int mods = field(f, 1, 0, 1);
  int event = field(f, 1, 1, 1);
  if (final_byte == 'u') {
    kitty_key(field(f, 0, 0, 0), mods, event, field(f, 2, 0, 0));
    return;
  }
  if (event == 3) {
    bool ins = final_byte == '~' && tilde_key(field(f, 0, 0, 0)) == ExtKey::Ins;
    emit(KeyInput::of(ins ? KeyEventKind::SpecialRelease : KeyEventKind::Release));
    return;
  }
  bool repeat = event == 2;
  ExtKey e = ExtKey::Other;
  if (final_byte == '~') {
    e = tilde_key(field(f, 0, 0, 0));
    if (field(f, 0, 0, 0) == 57427) e = ExtKey::Other;
  } else if (final_byte == 'Z') {
    Key k = Key::extended(ExtKey::Tab, kShift);
    emit(KeyInput::press(k, repeat));
    return;
  } else {
    e = letter_key(final_byte);
  }
  if (e == ExtKey::Other && final_byte != '~') return;  // not a key (e.g. a focus report)
  if (e == ExtKey::F9 && mods_of(mods) == kCtrl) {
    // Ctrl+F9, legacy (ESC [ 20 ; 5 ~) or with the kitty protocol's event (ESC [ 20 ; 5 : 1 ~).
    emit(KeyInput::of(KeyEventKind::HostKey, repeat));
    return;
  }
  emit(KeyInput::press(Key::extended(e, mods_of(mods)), repeat));
}

void KeyDecoder::kitty_key(int code, int mods_param, int event, int text) {
  uint8_t mods = mods_of(mods_param);
  bool repeat = event == 2;
  if (event == 3)
    emit(KeyInput::of(is_special_key(code) ? KeyEventKind::SpecialRelease : KeyEventKind::Release));
  else if (code >= kitty::kCapsLock && code <= kitty::kPause)
    emit(lock_or_system_key(code, mods, repeat));
  else if (code >= kitty::kLeftShift && code <= kitty::kLastModifier)
    emit(KeyInput::of(KeyEventKind::KeyDown, repeat));
  else if (code >= kitty::kKeypad0 && code <= kitty::kKeypadBegin)
    emit(keypad_key(code, mods, repeat, text));
  else if (code >= kitty::kPrivateUseFirst)
    emit(KeyInput::of(KeyEventKind::KeyDown, repeat));  // the other functional keys type nothing
  else
    emit(code_point_key(code, mods, repeat, text));
}

}  // namespace spk
