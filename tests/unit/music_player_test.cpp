/*
 * Plays music strings and compares the tone entries they queue, then the times at which the
 * simulated speaker sounds them. The fixture's observer turns each queued entry into text, play()
 * returns the entries of the last string or its error, and note() and rest() build the expected
 * text from time units. Tempo, octave, length and style live in ctx.music and ctx.sound and carry
 * over from string to string, so the table tests reset them before each case.
 */
#include "sound/music_player.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim_fixture.h"

namespace spk {
namespace {

// Entries as "kind periods divisor", space separated; or "error N".
class MusicPlayer : public test::SimTest {
 protected:
  void SetUp() override {
    start_services();
    ctx.queue_observer = [this](const ToneEntry& e) {
      std::ostringstream s;
      s << int(e.kind) << ' ' << e.periods << ' ' << e.divisor;
      entries.push_back(s.str());
    };
  }
  // Plays the strings; the entries queued by the last one, or its error.
  std::string play(std::initializer_list<std::string> strings) {
    // error_of gives a negative number when nothing was thrown. Clearing the entries before each
    // string leaves only those of the last, while the earlier strings still set tempo, octave and
    // length for it.
    int code = -1;
    for (const auto& s : strings) {
      entries.clear();
      code = error_of([&] { play_music(ctx, s); });
      if (code >= 0) return "error " + std::to_string(code);
    }
    std::string out;
    for (const auto& e : entries) out += (out.empty() ? "" : ", ") + e;
    return out;
  }
  // Lengths are in units of one and a half periods, rounded down. note(1047, 175, 25) gives 175 +
  // 87 = 262 periods, divisor 1193180 / 1047 = 1139, and a gap of 25 + 12 = 37 periods: "1 262
  // 1139, 0 37 18". A gap of 0 units queues no entry.
  static std::string note(int frequency, int sounding, int gap) {
    auto periods = [](int u) { return u + u / 2; };
    std::string s = "1 " + std::to_string(periods(sounding)) + " " + std::to_string(1193180 / frequency);
    if (gap) s += ", 0 " + std::to_string(periods(gap)) + " 18";
    return s;
  }
  static std::string rest(int units) { return "1 " + std::to_string(units + units / 2) + " 18"; }
  std::vector<std::string> entries;
};

// The expected units fit 96000 / (tempo * length), rounded down: 200 for a quarter at tempo 120, 6
// for l64 t250. Normal style sounds 7/8 of that and leaves 1/8 as the gap, each rounded down, so
// 200 splits into 175 and 25, and 6 into 5 and 0. MS splits 3/4 to 1/4, and ML leaves no gap.
TEST_F(MusicPlayer, WorkedExamples) {
  struct { std::initializer_list<std::string> strings; std::string entries; } cases[] = {
      {{"p4"}, rest(200)},
      {{"p1"}, rest(800)},
      {{"C"}, note(1047, 175, 25)},
      {{"l64 t250 cf+"}, note(1047, 5, 0) + ", " + note(1480, 5, 0)},
      {{"l64 t250 o0", "c+c+d+e-e-"}, note(69, 5, 0) + ", " + note(69, 5, 0) + ", " + note(78, 5, 0) + ", " + note(78, 5, 0) + ", " + note(78, 5, 0)},
      {{"l64 t250", "o0 l1 c"}, note(65, 336, 48)},
      {{"t250 o0 l1", "o6 l16 t150 c"}, note(4186, 35, 5)},
      {{"o6 l16 t150", "c l4"}, note(4186, 35, 5)},
      {{"t150 o6 l4", "t100 ms p8 o5 agde"}, rest(120) + ", " + note(3520, 180, 60) + ", " + note(3136, 180, 60) + ", " + note(2350, 180, 60) + ", " + note(2637, 180, 60)},
      {{"t100 o5 l4 ms", "t200 o0 cd"}, note(65, 90, 30) + ", " + note(73, 90, 30)},
      {{"t130 p4"}, rest(184)},
      {{"t130 ms o4 c>c"}, note(1047, 138, 46) + ", " + note(2093, 138, 46)},
  };
  for (const auto& c : cases) {
    SetUp();
    reset_sound(ctx);
    EXPECT_EQ(play(c.strings), c.entries) << *c.strings.begin();
    play_tone(ctx, 0, 0);
  }
}

// Several rows fix edge cases: > at octave 6 and < at octave 0 stay where they are, P0 queues
// nothing while N0 is a rest, C0 takes the default length, blanks inside a number are skipped, and
// O without a number means octave 0. Dots add half and then a quarter: 200, 300, 350 units.
TEST_F(MusicPlayer, Commands) {
  struct { std::string string; std::string entries; } cases[] = {
      {"O6 >C", note(4186, 175, 25)},
      {"O0 <C", note(65, 175, 25)},
      {"A-", note(1661, 175, 25)},
      {"T120 L4 C", note(1047, 175, 25)},
      {"T120 C4", note(1047, 175, 25)},
      {"C4.", note(1047, 262, 37)},
      {"C4..", note(1047, 306, 43)},
      {"ML C", "1 300 1139"},
      {"T255 L64 MS C", note(1047, 3, 1)},
      {"P0", ""},
      {"t  1 2 0 c", note(1047, 175, 25)},
      {"T120;C", note(1047, 175, 25)},
      {"", ""},
      {"L8 T200", ""},
      {"N0", rest(200)},
      {"N1", note(65, 175, 25)},
      {"N84", note(7902, 175, 25)},
      {"N34", note(440, 175, 25)},
      {"N40;8", note(622, 87, 12)},
      {"O;C", note(65, 175, 25)},
      {"c d", note(1047, 175, 25) + ", " + note(1175, 175, 25)},
      {"P4.", rest(300)},
      {"C0", note(1047, 175, 25)},
      {"C 8", note(1047, 87, 12)},
  };
  for (const auto& c : cases) {
    SetUp();
    reset_sound(ctx);
    EXPECT_EQ(play({c.string}), c.entries) << c.string;
    play_tone(ctx, 0, 0);
  }
}

// Ranges are checked after the number is cut to its low byte: O300 becomes 44 and L256 becomes 0,
// both out of range. "N40 8" reads as 408, which becomes 152, above the limit of 84; "N40;8" is
// the accepted form.
TEST_F(MusicPlayer, Errors) {
  for (std::string s : {"C-", "F-", "B#", "B+", "E#", "P", "L0", "L65", "O7", "T31", "N85",
                        "T120,C", "X", "O=", "MQ", "M", "1", ".", ",", ";", "#", "+", "-", "=",
                        "N40 8", "O-", "O+", "T", "L", "P65", "C65", "O12345;", "T00300C",
                        "O300", "L256", "T-5 X"}) {
    // Commands ahead of an error stay in effect, so each string needs a fresh start.
    SetUp();
    reset_sound(ctx);
    EXPECT_EQ(play({s}), "error 5") << s;
  }
}

TEST_F(MusicPlayer, NumbersActOnTheirLowEightBits) {
  EXPECT_EQ(play({"T-5 L4 C"}), note(1047, 83, 11));  // -5 acts as 251: u = 95
  EXPECT_EQ(ctx.music.tempo, 251);
  EXPECT_EQ(play({"L8 L260 C"}), note(1047, 83, 11));  // 260 acts as 4
  EXPECT_EQ(play({"O00006 C"}), "error 5");  // a fifth digit must end the string
  EXPECT_EQ(play({"O00006"}), "");
  EXPECT_EQ(ctx.music.octave, 6);
  // A character from 128 up acts as the command of its low seven bits.
  EXPECT_EQ(play({std::string("\xC3")}), note(4186, 83, 11)) << "0xC3 reads as C";
}

TEST_F(MusicPlayer, StateCarriesOverAndSurvivesErrors) {
  EXPECT_EQ(play({"l64 t250", "c"}), note(1047, 5, 0));
  EXPECT_EQ(play({"O2 L8 T90 X"}), "error 5");
  EXPECT_EQ(ctx.music.octave, 2);
  EXPECT_EQ(ctx.music.default_length, 8);
  EXPECT_EQ(ctx.music.tempo, 90);
  EXPECT_EQ(play({"MB"}), "");
  EXPECT_EQ(ctx.sound.wait_mode, WaitMode::Background);
  EXPECT_EQ(play({"MF"}), "");
  EXPECT_EQ(ctx.sound.wait_mode, WaitMode::Foreground);
}

TEST_F(MusicPlayer, ASingleNoteWhileIdleReturnsAtOnce) {
  play_music(ctx, "p4");
  EXPECT_EQ(rig.machine.now_cycles(), 0u);
  EXPECT_TRUE(ctx.sound.playback_active);
}

TEST_F(MusicPlayer, ALongerStringReturnsInTheLastPeriodOfItsLastButOneSoundingPart) {
  play_music(ctx, "cde");
  auto tones = sounded();
  // c, gap, d, gap started; d's sounding part is in its last period.
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[2].divisor, 1193180 / 1175);
  // A period lasts 2048 cycles and d sounds for 262 of them, so the call returns as the last one
  // begins.
  EXPECT_EQ(rig.machine.now_cycles(), tones[2].start + (262 - 1) * 2048u);
  drain();
}

// Each note is 5 units, or 7 periods, with no gap. The check at 4 and 8 covers the joins between
// the strings.
TEST_F(MusicPlayer, StringsJoinWithoutAGap) {
  play_music(ctx, "l64 t250 cdcd");
  play_music(ctx, "efef");
  play_music(ctx, "gaga");
  drain();
  auto tones = sounded();
  ASSERT_EQ(tones.size(), 12u);
  for (size_t i = 1; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].start, tones[i - 1].start + 7 * 2048) << i;
    EXPECT_EQ(tones[i].cycles, 7u * 2048);
  }
}

TEST_F(MusicPlayer, MoreThanThirtyEightEntries) {
  std::string s = "l64 t250 ";
  for (int i = 0; i < 50; ++i) s += "c";
  play_music(ctx, s);
  auto tones = sounded();
  // Playback started when the 39th entry did not fit; all 50 were queued in order.
  EXPECT_EQ(rig.tone.events()[0].cycles, 0u);
  ASSERT_EQ(tones.size(), 49u);
  EXPECT_EQ(rig.machine.now_cycles(), tones[48].start + 6 * 2048u);
  drain();
  EXPECT_EQ(sounded().size(), 50u);
  // A note whose gap did not fit is finished without being queued twice.
  SetUp();
  reset_sound(ctx);
  entries.clear();
  std::string t = "";
  // With the default length and tempo back, each of the 30 notes queues a sounding part and a gap,
  // which makes 60 entries.
  for (int i = 0; i < 30; ++i) t += "c";
  play_music(ctx, t);
  EXPECT_EQ(entries.size(), 60u);
  drain();
}

// The arguments are the octave and the note within it, from 1 for C to 12 for B. N34 is octave 2,
// note 10: 2 * 12 + 10.
TEST(NoteFrequency, RoundsHalvesUp) {
  EXPECT_EQ(note_frequency(0, 1), 65);
  EXPECT_EQ(note_frequency(0, 12), 123);
  EXPECT_EQ(note_frequency(2, 10), 440);
  EXPECT_EQ(note_frequency(4, 10), 1760);
  EXPECT_EQ(note_frequency(5, 3), 2350);
  EXPECT_EQ(note_frequency(6, 12), 7902);
}

}  // namespace
}  // namespace spk
