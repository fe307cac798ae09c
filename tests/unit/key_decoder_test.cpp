/*
 * Feeds byte strings to a fresh KeyDecoder and compares the keys that come out with tables of
 * expected ones. Bytes go in through feed() and keys are drained with available() and next();
 * flush() settles an unfinished sequence, so it comes after the last feed and before the draining.
 * The legacy table serves two tests, once whole and once cut in two at every inner position, so a
 * row added there must hold for both. The remaining tests cover the kitty key reports, the replies
 * to queries and the state kept between feeds.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "key_printers.h"

namespace spk {
namespace {

// The flush stands for the timeout after the last byte: without it a trailing Esc would stay
// pending, and the row with a lone \x1b would give no key.
std::vector<KeyInput> decode(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  d.feed(bytes);
  if (flush) d.flush();
  std::vector<KeyInput> out;
  while (d.available()) out.push_back(d.next());
  return out;
}

KeyInput press(Key k) { return KeyInput::press(k); }
// The number is the byte the program uses for the character, not a Unicode value: ü is expected as
// 0x81.
KeyInput ch(uint8_t c) { return press(Key::character(c)); }
// m holds modifier bits, joined with |; 0 means none held.
KeyInput ext(ExtKey e, uint8_t m = 0) { return press(Key::extended(e, m)); }

struct Case {
  std::string bytes;
  std::vector<KeyInput> keys;
};

// The modifier parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4: 5 is Ctrl, 6 is
// Shift+Ctrl, 8 is all three. The literal for Esc 5 is split after \x1b because the 5 would
// otherwise be read as another hex digit of the escape. An empty key list means that the bytes
// must be swallowed.
const std::vector<Case>& legacy_cases() {
  // Built on the first call and kept, so the returned reference stays valid for both tests.
  static const std::vector<Case> cases = {
      {"j", {ch('j')}},
      {"\r", {ch(13)}},
      {"\x7f", {ch(8)}},            // Backspace
      {"\x08", {ch(127)}},          // Ctrl+Backspace
      {"\x03", {ch(3)}},
      {"\x01\x1a", {ch(1), ch(26)}},
      {std::string(1, '\0'), {ext(ExtKey::Digit2, kCtrl)}},
      {"\x1b[A", {ext(ExtKey::Up)}},
      {"\x1b[B", {ext(ExtKey::Down)}},
      {"\x1b[C", {ext(ExtKey::Right)}},
      {"\x1b[D", {ext(ExtKey::Left)}},
      {"\x1bOD", {ext(ExtKey::Left)}},
      {"\x1b[H", {ext(ExtKey::Home)}},
      {"\x1b[F", {ext(ExtKey::End)}},
      {"\x1bOH", {ext(ExtKey::Home)}},
      {"\x1b[1~", {ext(ExtKey::Home)}},
      {"\x1b[7~", {ext(ExtKey::Home)}},
      {"\x1b[4~", {ext(ExtKey::End)}},
      {"\x1b[8~", {ext(ExtKey::End)}},
      {"\x1b[2~", {ext(ExtKey::Ins)}},
      {"\x1b[3~", {ext(ExtKey::Del)}},
      {"\x1b[5~", {ext(ExtKey::PgUp)}},
      {"\x1b[6~", {ext(ExtKey::PgDn)}},
      {"\x1bOP", {ext(ExtKey::F1)}},
      {"\x1bOS", {ext(ExtKey::F4)}},
      {"\x1b[11~", {ext(ExtKey::F1)}},
      {"\x1b[15~", {ext(ExtKey::F5)}},
      {"\x1b[17~", {ext(ExtKey::F6)}},
      {"\x1b[21~", {ext(ExtKey::F10)}},
      {"\x1b[24~", {ext(ExtKey::F12)}},
      {"\x1b[[A", {ext(ExtKey::F1)}},
      {"\x1b[1;5D", {ext(ExtKey::Left, kCtrl)}},
      {"\x1b[1;5C", {ext(ExtKey::Right, kCtrl)}},
      {"\x1b[1;5H", {ext(ExtKey::Home, kCtrl)}},
      {"\x1b[1;5F", {ext(ExtKey::End, kCtrl)}},
      {"\x1b[5;5~", {ext(ExtKey::PgUp, kCtrl)}},
      {"\x1b[6;5~", {ext(ExtKey::PgDn, kCtrl)}},
      {"\x1b[1;2P", {ext(ExtKey::F1, kShift)}},
      {"\x1b[15;3~", {ext(ExtKey::F5, kAlt)}},
      {"\x1b[24;8~", {ext(ExtKey::F12, kShift | kAlt | kCtrl)}},
      // Ctrl+F9 is the host key; F9 and its other combinations stay the machine's keys.
      {"\x1b[20;5~", {KeyInput::of(KeyEventKind::HostKey)}},
      {"\x1b[20~", {ext(ExtKey::F9)}},
      {"\x1b[20;6~", {ext(ExtKey::F9, kShift | kCtrl)}},
      {"\x1b[20;7~", {ext(ExtKey::F9, kAlt | kCtrl)}},
      {"\x1b[19;5~", {ext(ExtKey::F8, kCtrl)}},
      {"\x1b[Z", {ext(ExtKey::Tab, kShift)}},
      {"\x1bj", {ext(ExtKey::AltLetter, kAlt)}},
      {"\x1b" "5", {ext(ExtKey::AltLetter, kAlt)}},
      {"\x1b,", {ext(ExtKey::Other, kAlt)}},
      {"\x1b", {ch(27)}},
      {"\x1b\x1b", {ch(27), ch(27)}},
      {"ü", {ch(0x81)}},
      {"ß", {ch(0xE1)}},
      {"€x", {ch('x')}},          // no byte for it: dropped
      {"\x1b[?1u", {}},              // replies to the start-up queries are no keys
      {"\x1b[?62;22c", {}},
      {"\x1b[?5;10R", {}},
      {"\x1b[I", {}},              // a focus report is no key
      {"a\x1b[Db", {ch('a'), ext(ExtKey::Left), ch('b')}},
      {"\x1b\x10", {KeyInput::of(KeyEventKind::PrintEcho)}},  // Ctrl+Alt+P
      // 256 parameter bytes are still a sequence; one more makes it garbage, dropped up to
      // its final byte, and what follows is typed.
      {"\x1b[" + std::string(253, '0') + "106u", {ch('j')}},
      {"\x1b[" + std::string(254, '0') + "106uj", {ch('j')}},
      {"\x1b[" + std::string(3000, '9') + "~\x1b[Dn", {ext(ExtKey::Left), ch('n')}},
  };
  return cases;
}

TEST(KeyDecoder, LegacySequences) {
  for (const auto& c : legacy_cases()) EXPECT_EQ(decode(c.bytes), c.keys) << "bytes of case " << c.bytes.size();
}

TEST(KeyDecoder, SplitAnywhere) {
  for (const auto& c : legacy_cases()) {
    // One-byte cases have no inner cut and are passed over. In the others the cut also falls
    // inside the multi-byte ü and among the digits of the garbage cases, so the decoder has to
    // carry that state from one feed to the next.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d;
      d.feed(c.bytes.substr(0, cut));
      // There must be no flush between the two feeds: it would turn the first half of a sequence
      // into Esc and typed characters.
      d.feed(c.bytes.substr(cut));
      d.flush();
      std::vector<KeyInput> got;
      while (d.available()) got.push_back(d.next());
      EXPECT_EQ(got, c.keys) << "cut at " << cut;
    }
  }
}

// Sends Esc [ D one byte at a time. Nothing may come out before the D, because a lone Esc and an
// arrow key begin alike, and only the next byte or a flush tells them apart.
TEST(KeyDecoder, AnEscapeWaitsForWhatFollows) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.available());
  EXPECT_TRUE(d.pending_escape());
  d.feed("[");
  EXPECT_FALSE(d.available());
  d.feed("D");
  ASSERT_TRUE(d.available());
  EXPECT_EQ(d.next(), ext(ExtKey::Left));
  // A cut-off sequence flushed: Esc, then the rest as typed.
  d.feed("\x1b[");
  d.flush();
  std::vector<KeyInput> got;
  while (d.available()) got.push_back(d.next());
  EXPECT_EQ(got, (std::vector<KeyInput>{ch(27), ch('[')}));
}

TEST(KeyDecoder, GarbageBeingDroppedEndsWhenNothingFollows) {
  KeyDecoder d;
  // Far more than the 256 parameter bytes a sequence may have, and no final byte to end the
  // dropping. The flush has to end it; otherwise the j fed later would be taken for that final
  // byte and lost.
  d.feed("\x1b[" + std::string(100000, '5'));
  EXPECT_FALSE(d.available());
  EXPECT_TRUE(d.has_partial());  // a timeout's flush is still due
  d.flush();
  EXPECT_FALSE(d.has_partial());
  d.feed("j");
  ASSERT_TRUE(d.available());
  EXPECT_EQ(d.next(), ch('j'));
  EXPECT_FALSE(d.available());
}

TEST(KeyDecoder, RepliesToTheStartUpQueries) {
  // The kitty flags count only when they come before the device attributes, which end
  // the queries; keys typed meanwhile stay keys.
  struct { std::string bytes; bool flags, attributes; std::vector<KeyInput> keys; } cases[] = {
      {"\x1b[?1u\x1b[?62;22c", true, true, {}},
      {"j\x1b[?0u" "k\x1b[?62c", true, true, {ch('j'), ch('k')}},
      {"\x1b[?62;22c", false, true, {}},
      {"\x1b[?62;22c\x1b[?1u", false, true, {}},
      {"\x1b[?1u", true, false, {}},
      {"x", false, false, {ch('x')}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.feed(c.bytes);
    std::vector<KeyInput> keys;
    while (d.available()) keys.push_back(d.next());
    // substr(1) leaves the first byte out of the message. It throws on an empty string, so a row
    // needs at least one byte.
    EXPECT_EQ(d.kitty_flags_seen(), c.flags) << c.bytes.substr(1);
    EXPECT_EQ(d.attributes_seen(), c.attributes) << c.bytes.substr(1);
    EXPECT_EQ(keys, c.keys) << c.bytes.substr(1);
  }
}

// The fields are key;modifiers:event;text. The modifiers are again one more than their bits, so 69
// is 1 + 4 for Ctrl + 64 for Num Lock; event 1 is down, 2 held, 3 up. Text, where given, decides
// the character: 106;2;74 gives J. Shift and the lock keys going down still give a KeyDown, and a
// release is reported, not dropped.
TEST(KeyDecoder, Kitty) {
  struct { std::string bytes; std::vector<KeyInput> keys; } cases[] = {
      {"\x1b[106u", {ch('j')}},
      {"\x1b[106;1:1;106u", {ch('j')}},
      {"\x1b[106;2;74u", {ch('J')}},
      {"\x1b[106;1:2u", {KeyInput::press(Key::character('j'), true)}},
      {"\x1b[106;1:3u", {KeyInput::of(KeyEventKind::Release)}},
      {"\x1b[252;1;252u", {ch(0x81)}},
      {"\x1b[13u", {ch(13)}},
      {"\x1b[13;1:3u", {KeyInput::of(KeyEventKind::Release)}},
      {"\x1b[9u", {ch(9)}},
      {"\x1b[9;2u", {ext(ExtKey::Tab, kShift)}},
      {"\x1b[127u", {ch(8)}},
      {"\x1b[127;5u", {ch(127)}},
      {"\x1b[27u", {ch(27)}},
      {"\x1b[99;5u", {ch(3)}},
      {"\x1b[106;3u", {ext(ExtKey::AltLetter, kAlt | 0)}},
      {"\x1b[57441u", {KeyInput::of(KeyEventKind::KeyDown)}},               // lone Shift
      {"\x1b[57441;2u", {KeyInput::of(KeyEventKind::KeyDown)}},
      {"\x1b[57442;5:2u", {KeyInput::of(KeyEventKind::KeyDown, true)}},      // Ctrl held
      {"\x1b[57358u", {KeyInput::of(KeyEventKind::KeyDown)}},               // Caps Lock
      {"\x1b[57362u", {KeyInput::of(KeyEventKind::Pause)}},
      {"\x1b[57362;5u", {KeyInput::of(KeyEventKind::CtrlBreak)}},
      {"\x1b[57361;5u", {KeyInput::of(KeyEventKind::PrintEcho)}},
      {"\x1b[57360;5u", {KeyInput::of(KeyEventKind::Pause)}},
      {"\x1b[57360u", {KeyInput::of(KeyEventKind::KeyDown)}},
      {"\x1b[1;5D", {ext(ExtKey::Left, kCtrl)}},
      {"\x1b[1;1:3D", {KeyInput::of(KeyEventKind::Release)}},
      // Shift, Ctrl, Alt, the lock keys, Ins, Pause and Print Screen going up: a release
      // that leaves a pause on.
      {"\x1b[57441;2:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},  // Shift
      {"\x1b[57443;3:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},  // Alt
      {"\x1b[57358;1:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},  // Caps Lock
      {"\x1b[57360;1:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},  // Num Lock
      {"\x1b[2;1:3~", {KeyInput::of(KeyEventKind::SpecialRelease)}},      // Ins
      {"\x1b[57425;1:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},  // keypad Ins
      {"\x1b[3;1:3~", {KeyInput::of(KeyEventKind::Release)}},              // Del
      {"\x1b[57362;1:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},   // Pause
      {"\x1b[57361;5:3u", {KeyInput::of(KeyEventKind::SpecialRelease)}},   // Print Screen
      {"\x1b[97;1:3u", {KeyInput::of(KeyEventKind::Release)}},             // a
      {"\x1b[1;1:2C", {KeyInput::press(Key::extended(ExtKey::Right), true)}},
      {"\x1bOP", {ext(ExtKey::F1)}},
      {"\x1b[P", {ext(ExtKey::F1)}},
      {"\x1b[R", {ext(ExtKey::F3)}},  // F3 of older terminals, never a cursor report
      {"\x1b[13~", {ext(ExtKey::F3)}},
      {"\x1b[57399u", {KeyInput::of(KeyEventKind::KeyDown)}},
      {"\x1b[57400;1;49u", {ch('1')}},
      {"\x1b[57417u", {ext(ExtKey::Left)}},
      {"\x1b[112;7u", {KeyInput::of(KeyEventKind::PrintEcho)}},  // Ctrl+Alt+P
      {"\x1b[112;3u", {ext(ExtKey::AltLetter, kAlt)}},
      {"\x1b[106;1;99999999999999u", {KeyInput::of(KeyEventKind::KeyDown)}},  // text out of range: no key
      // Ctrl+F9 with its event type: the host key going down (also with Num Lock on),
      // held, and up.
      {"\x1b[20;5:1~", {KeyInput::of(KeyEventKind::HostKey)}},
      {"\x1b[20;69:1~", {KeyInput::of(KeyEventKind::HostKey)}},
      {"\x1b[20;5:2~", {KeyInput::of(KeyEventKind::HostKey, true)}},
      {"\x1b[20;5:3~", {KeyInput::of(KeyEventKind::Release)}},
      {"\x1b[20;1:1~", {ext(ExtKey::F9)}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes.substr(1);
}

}  // namespace
}  // namespace spk
