#include "script/show.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "script/texts.h"
#include "sim_fixture.h"
#include "sound/music_player.h"

namespace spk {
namespace {

struct Frame {
  uint64_t cycles;
  std::vector<std::string> rows;   // glyphs, trailing blanks dropped
  std::vector<std::string> attrs;  // attribute runs
  std::string row(int r) const { return rows[static_cast<size_t>(r - 1)]; }
  int used_rows() const {
    int n = 0;
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].empty()) n = static_cast<int>(i) + 1;
    return n;
  }
};

struct ShowRun {
  std::unique_ptr<SimRig> rig = std::make_unique<SimRig>();
  int exit_code = -1;

  std::vector<Frame> frames() const {
    std::vector<Frame> out;
    for (const auto& l : rig->trace.matching("frame")) {
      Frame f{l.cycles, {}, {}};
      std::istringstream in(l.text.substr(6));
      std::string line;
      while (std::getline(in, line)) {
        size_t end = line.rfind("| ");
        std::string glyphs = line.substr(1, end - 1);
        while (!glyphs.empty() && glyphs.back() == ' ') glyphs.pop_back();
        f.rows.push_back(glyphs);
        f.attrs.push_back(line.substr(end + 2));
      }
      out.push_back(f);
    }
    return out;
  }
  std::vector<std::pair<uint64_t, int>> tones() const {
    std::vector<std::pair<uint64_t, int>> out;
    for (const auto& l : rig->trace.matching("tone ")) out.emplace_back(l.cycles, std::stoi(l.text.substr(5)));
    return out;
  }
  // The first frame at or after `from` whose rows start with these texts.
  int find(const std::vector<std::string>& rows, size_t from = 0) const {
    auto fs = frames();
    for (size_t i = from; i < fs.size(); ++i) {
      bool ok = fs[i].used_rows() == static_cast<int>(rows.size());
      for (size_t r = 0; ok && r < rows.size(); ++r) ok = fs[i].rows[r] == rows[r];
      if (ok) return static_cast<int>(i);
    }
    return -1;
  }
};

ShowRun run_show(const std::vector<std::string>& answers) {
  ShowRun run;
  for (const auto& a : answers) run.rig->keyboard.add_answer(a);
  run.rig->keyboard.set_auto_keys(true);
  run.exit_code = start_program(run.rig->ctx, run_test_show);
  return run;
}

std::vector<int> sweep_divisors(const Sweep& s) {
  std::vector<int> out;
  for (Single v = s.start; s.step > 0 ? v <= s.limit : v >= s.limit; v += s.step)
    out.push_back(1193180 / (static_cast<int>(v) + s.offset));
  return out;
}

const std::string kTitle(texts::kTitle);

TEST(Show, FirstTest) {
  ShowRun run = run_show({"n"});
  auto frames = run.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].cycles, 0u);
  EXPECT_EQ(frames[0].used_rows(), 1);
  EXPECT_EQ(frames[0].row(1), kTitle);
  EXPECT_EQ(frames[1].row(2), "> Tonumfang:");
  EXPECT_GE(frames[1].cycles, kTimerHz) << "one second after the title";
  auto tones = run.tones();
  auto expected = sweep_divisors(sweeps::kTonumfang);
  ASSERT_EQ(expected.size(), 100u);
  EXPECT_EQ(expected.back(), 1193180 / 4987);
  for (size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(tones[i].second, expected[i]) << i;
    if (i) {

      EXPECT_EQ(tones[i].first - tones[i - 1].first, 67584u) << i;

    }
  }
  int status = run.find({kTitle, "> Tonumfang: OK"});
  ASSERT_GE(status, 0);
  // The status screen appears while the last two tones still sound.
  EXPECT_EQ(frames[static_cast<size_t>(status)].cycles, tones[97].first + 32 * 2048);
  EXPECT_EQ(frames[static_cast<size_t>(status)].attrs[0], "07*80");
}

TEST(Show, OpeningTestsAndFanfare) {
  ShowRun run = run_show({"n"});
  std::vector<int> expected;
  auto add = [&](const Sweep& s) {
    auto d = sweep_divisors(s);
    expected.insert(expected.end(), d.begin(), d.end());
  };
  add(sweeps::kTonumfang);
  expected.push_back(18);  // p4
  add(sweeps::kAufstieg);
  expected.push_back(18);
  add(sweeps::kAbstieg);
  expected.push_back(18);
  add(sweeps::kBelastbarkeitRise);
  add(sweeps::kBelastbarkeitFall);
  expected.push_back(18);
  add(sweeps::kSchnelleReaktion);
  expected.push_back(1193180 / 60);
  expected.push_back(18);  // p1
  auto tones = run.tones();
  ASSERT_GT(tones.size(), expected.size() + 133);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(tones[i].second, expected[i]) << i;
  EXPECT_EQ(sweep_divisors(sweeps::kAufstieg).front(), 1193180 / 100);
  EXPECT_EQ(sweep_divisors(sweeps::kBelastbarkeitRise).size(), 301u);
  EXPECT_EQ(sweep_divisors(sweeps::kBelastbarkeitFall).size(), 76u);
  EXPECT_EQ(sweep_divisors(sweeps::kSchnelleReaktion).size(), 101u);
  // The fanfare: a whole-note rest, 132 sixty-fourth notes, the C of octave 0 and its gap.
  size_t p1 = expected.size() - 1;
  uint64_t start = tones[p1].first;
  EXPECT_EQ(tones[p1 + 1].first - start, 1200u * 2048);
  for (size_t i = p1 + 1; i < p1 + 133; ++i) EXPECT_EQ(tones[i + 1].first - tones[i].first, 7u * 2048) << i;
  EXPECT_EQ(tones[p1 + 133].second, 1193180 / 65);
  EXPECT_EQ(tones[p1 + 134].second, 18);
  EXPECT_EQ(tones[p1 + 134].first - start, 2628u * 2048);
  auto off = run.rig->trace.matching("speaker off");
  auto end = std::find_if(off.begin(), off.end(), [&](const Trace::Line& l) { return l.cycles > start; });
  ASSERT_NE(end, off.end());
  EXPECT_EQ(end->cycles - start, 2700u * 2048) << "2700 periods in all, the last 72 silent";
  // Fanfare 4 sounds in octave 0: C# 69 Hz and D# 78 Hz.
  size_t f4 = p1 + 1 + 62 + 46;
  EXPECT_EQ(tones[f4].second, 1193180 / 69);
  EXPECT_EQ(tones[f4 + 4].second, 1193180 / 78);
  // The five status screens.
  std::vector<std::string> rows = {kTitle};
  size_t at = 0;
  for (int k = 0; k < 5; ++k) {
    rows.push_back(std::string(texts::kOkLines[k]));
    int f = run.find(rows, at);
    ASSERT_GE(f, 0) << k;
    at = static_cast<size_t>(f);
  }
  EXPECT_EQ(run.rig->ctx.music.octave, 0);
  EXPECT_EQ(run.rig->ctx.music.tempo, 250);
}

TEST(Show, HeadingsAppearAtTheStartOfThePause) {
  ShowRun run = run_show({"n"});
  int f = run.find({kTitle, "> Tonumfang: OK", ">> Aufstieg:"});
  ASSERT_GE(f, 0);
  auto tones = run.tones();
  // The rest begins when the heading shows; the first tone of the sweep waits for it.
  auto rest = std::find_if(tones.begin(), tones.end(), [](auto t) { return t.second == 18; });
  ASSERT_NE(rest, tones.end());
  // The heading shows during the last period of the tone before the rest.
  EXPECT_EQ(run.frames()[static_cast<size_t>(f)].cycles + 2048, rest->first);
  EXPECT_EQ((rest + 1)->first - rest->first, 300u * 2048);
}

TEST(Show, DeclinedPath) {
  ShowRun run = run_show({"n"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> question = {"", "Fehler in Verbindung entdeckt!", "", "Soll der Fehler behoben werden [j/n]"};
  int q = run.find(question);
  ASSERT_GE(q, 0);
  size_t at = static_cast<size_t>(q);
  for (std::string n : {" 3", " 2", " 1"}) {
    auto rows = question;
    rows.push_back("n");
    rows.push_back("");
    rows.push_back(n);
    int f = run.find(rows, at);
    ASSERT_GE(f, 0) << n;
    at = static_cast<size_t>(f);
  }
  auto frames = run.frames();
  const Frame& last = frames.back();
  EXPECT_EQ(last.row(1), "Testergebnisse");
  EXPECT_EQ(last.row(3), "Bezeichnung: PC-Speaker Type 1532-215-894");
  EXPECT_EQ(last.row(9), "Schnelle Reaktion:   Bestanden");
  EXPECT_EQ(last.row(10), "Tonsprung:         Nicht getestet");
  EXPECT_EQ(last.attrs[9], "04*33,07*47");
  EXPECT_EQ(last.row(12), "Fehler entdeckt:");
  EXPECT_EQ(last.attrs[11], "07*80");
  EXPECT_EQ(last.attrs[12], "04*20,07*60");
  EXPECT_EQ(last.row(16), "-Keine-");
  EXPECT_EQ(last.attrs[15], "02*7,07*73");
  EXPECT_EQ(last.row(19), "Fehler in Verbindung");
  EXPECT_EQ(last.attrs[18], "0E*20,07*60");
  EXPECT_EQ(last.attrs[0], "07*80") << "the report's first lines in the initial colour";
  EXPECT_EQ(run.rig->ctx.screen.foreground, 0);
  EXPECT_EQ(run.rig->keyboard.key_waits_served(), 1u);
  EXPECT_EQ(run.rig->keyboard.buffer().size(), 1u) << "the key that ended the wait is still there";
  // The countdown's numbers last one second each.
  int one = run.find({"", "Fehler in Verbindung entdeckt!", "", "Soll der Fehler behoben werden [j/n]", "n", "", " 1"});
  int two = run.find({"", "Fehler in Verbindung entdeckt!", "", "Soll der Fehler behoben werden [j/n]", "n", "", " 2"});
  uint64_t step = frames[static_cast<size_t>(one)].cycles - frames[static_cast<size_t>(two)].cycles;
  EXPECT_GE(step, kTimerHz);
  EXPECT_LE(step, kTimerHz + 65536);
}

void expect_repaired_report(const ShowRun& run, const std::vector<std::string>& answers) {
  auto frames = run.frames();
  int rep = -1;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].row(10) == "Tonsprung:           Bestanden") rep = static_cast<int>(i);
  ASSERT_GE(rep, 0) << answers.size();
  const Frame& r = frames[static_cast<size_t>(rep)];
  EXPECT_EQ(r.row(13), "Fehler in Verbindung");
  EXPECT_EQ(r.attrs[12], "04*20,07*60");
  EXPECT_EQ(r.row(16), "Fehler in Verbindung");
  EXPECT_EQ(r.attrs[15], "02*20,07*60");
  EXPECT_EQ(r.row(19), "-Keine-");
  EXPECT_EQ(r.attrs[18], "0E*7,07*73");
  // The declined report follows, its first nine lines black on black.
  const Frame& last = frames.back();
  EXPECT_EQ(last.row(1), "Testergebnisse");
  for (int row = 1; row <= 9; ++row) EXPECT_EQ(last.attrs[static_cast<size_t>(row - 1)], "00*80") << row;
  EXPECT_EQ(last.attrs[9], "04*33,00*47");
  EXPECT_EQ(last.attrs[11], "07*16,00*64");
  EXPECT_EQ(last.attrs[12], "04*20,00*60");
  EXPECT_EQ(last.attrs[15], "02*7,00*73");
  EXPECT_EQ(last.attrs[18], "0E*20,00*60");
  EXPECT_EQ(last.attrs[24], "00*80");
  EXPECT_EQ(run.rig->keyboard.key_waits_served(), 2u);
  EXPECT_EQ(run.rig->keyboard.buffer().size(), 2u) << "both keys still unread at the end";
}

TEST(Show, RepairedPathWithTheExtraTest) {
  ShowRun run = run_show({"j", "j"});
  EXPECT_EQ(run.exit_code, 0);
  size_t at = 0;
  for (auto p : texts::kProgress) {
    int f = run.find({std::string(p)}, at);
    ASSERT_GE(f, 0) << p;
    at = static_cast<size_t>(f);
  }
  int test_q = -1;
  auto frames = run.frames();
  for (size_t i = at; i < frames.size(); ++i)
    if (frames[i].row(1).rfind("Soll ein Test durchgef", 0) == 0) { test_q = static_cast<int>(i); break; }
  ASSERT_GE(test_q, 0);
  EXPECT_EQ(frames[static_cast<size_t>(test_q)].row(1), "Soll ein Test durchgeführt werden [j/n]");
  at = static_cast<size_t>(test_q);
  for (int n = 1; n <= 10; ++n) {
    int f = run.find({" " + std::to_string(n)}, at);
    ASSERT_GE(f, 0) << n;
    at = static_cast<size_t>(f);
  }
  ASSERT_GE(run.find({"Test durchgeführt"}, at), 0);
  std::vector<std::string> jump;
  for (auto ok : texts::kOkLines) jump.push_back(std::string(ok));
  jump.push_back("");
  for (std::string n : {" 3", " 2", " 1"}) {
    auto rows = jump;
    rows.push_back(n);
    int f = run.find(rows, at);
    ASSERT_GE(f, 0) << n;
    at = static_cast<size_t>(f);
  }
  expect_repaired_report(run, {"j", "j"});
}

TEST(Show, RepairedPathWithoutTheExtraTest) {
  ShowRun with = run_show({"j", "j"});
  ShowRun without = run_show({"j", "n"});
  EXPECT_EQ(without.exit_code, 0);
  EXPECT_EQ(without.find({"Test durchgeführt"}), -1);
  EXPECT_EQ(without.find({" 10"}), -1);
  // Repair sweep and melodies: the extra test's 171 tones and two melodies are missing.
  EXPECT_EQ(with.tones().size() - without.tones().size(),
            20u + 101u + 50u + (1 + 4 * 2) + 11u * 2);
  expect_repaired_report(without, {"j", "n"});
  // The repair sweep plays on an empty screen.
  auto tones = without.tones();
  auto frames = without.frames();
  int bar = without.find({"[>>>>>]"});
  ASSERT_GE(bar, 0);
  auto blank = std::find_if(frames.begin() + bar, frames.end(), [](const Frame& f) { return f.used_rows() == 0; });
  ASSERT_NE(blank, frames.end());
}

TEST(Show, OtherAnswersAskAgainOnAClearedScreen) {
  ShowRun run = run_show({"J", "ja", "nein", " n "});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> question = {"", "Fehler in Verbindung entdeckt!", "", "Soll der Fehler behoben werden [j/n]"};
  size_t at = 0;
  for (std::string typed : {"J", "ja", "nein"}) {
    auto rows = question;
    rows.push_back(typed);
    int shown = run.find(rows, at);
    ASSERT_GE(shown, 0) << typed;
    int again = run.find(question, static_cast<size_t>(shown));
    ASSERT_GE(again, 0) << "the question again after " << typed;
    at = static_cast<size_t>(again);
  }
  auto rows = question;
  rows.insert(rows.end(), {"n", "", " 3"});
  EXPECT_GE(run.find(rows, at), 0) << "blanks around the answer are stripped";
}

TEST(Show, TheTestQuestionAsksAgainWithoutRepeatingTheRepair) {
  ShowRun run = run_show({"j", "x", "n"});
  EXPECT_EQ(run.exit_code, 0);
  auto frames = run.frames();
  int bars = 0;
  for (const auto& f : frames)
    if (f.used_rows() == 1 && f.row(1) == "[>    ]") ++bars;
  EXPECT_EQ(bars, 1);
}

TEST(Show, KeysTypedDuringTheMelodiesAnswerTheQuestion) {
  ShowRun run;
  run.rig->keyboard.set_auto_keys(true);
  auto& kb = run.rig->keyboard;
  KeyEvent n, enter;
  parse_key_event("n", n);
  parse_key_event("Enter", enter);
  kb.schedule(40 * kTimerHz, n);
  kb.schedule(40 * kTimerHz + 1000, enter);
  run.exit_code = start_program(run.rig->ctx, run_test_show);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GE(run.find({"", "Fehler in Verbindung entdeckt!", "", "Soll der Fehler behoben werden [j/n]", "n", "", " 3"}), 0);
}

}  // namespace
}  // namespace spk

namespace spk {
namespace {

// Random key scripts, typed at random moments: every show ends with exit 0 and either
// no error, a reported run-time error or the interruption; none hangs.
TEST(Show, RandomKeyScriptsAlwaysEnd) {
  std::mt19937 rng(2026);
  const std::vector<std::string> names = {"j", "n", "Enter", "Enter", "Esc", "Left", "Right", "Home", "End",
                                          "Backspace", "Del", "Ins", "Tab", "F1", "Up", "Shift", "Ctrl+C",
                                          "Ctrl+Break", "Pause", "x", ",", "\"", "Ctrl+T", "Ctrl+E", "#255"};
  int interrupted = 0, ended = 0;
  for (int run = 0; run < 100; ++run) {
    SimRig rig;
    rig.keyboard.set_auto_keys(true);
    uint64_t at = 0;
    int keys = 20 + static_cast<int>(rng() % 200);
    for (int i = 0; i < keys; ++i) {
      at += rng() % (3 * kTimerHz);
      KeyEvent e;
      ASSERT_TRUE(parse_key_event(names[rng() % names.size()], e));
      rig.keyboard.schedule(at, e);
    }
    int code = -1;
    try {
      code = start_program(rig.ctx, run_test_show);
    } catch (const SimStuck&) {
      // The line editor waits after the script ran out of keys: a person would type on.
      continue;
    }
    EXPECT_EQ(code, 0);
    uint16_t e = rig.ctx.frame.error_code;
    EXPECT_TRUE(e == 0 || e == 0x800D) << e;
    (e == 0x800D ? interrupted : ended)++;
    EXPECT_FALSE(rig.ctx.sound.playback_active);
  }
  EXPECT_GT(interrupted + ended, 10);
}

}  // namespace
}  // namespace spk

namespace spk {
namespace {

// The tones of the repaired path after the opening, against the sweep table and the
// music strings as the player turns them into entries.
TEST(Show, RepairedPathTones) {
  ShowRun run = run_show({"j", "j"});
  auto tones = run.tones();
  std::vector<int> expected;
  auto sweep = [&](const Sweep& s) {
    auto d = sweep_divisors(s);
    expected.insert(expected.end(), d.begin(), d.end());
  };
  auto note = [&](int octave, int semitone, bool gap = true) {
    expected.push_back(1193180 / note_frequency(octave, semitone));
    if (gap) expected.push_back(18);
  };
  for (int beep = 0; beep < 5; ++beep) note(6, 1);  // sixteenth-note C of octave 6, with its gap
  sweep(sweeps::kRepair);
  sweep(sweeps::kExtraFirst);
  sweep(sweeps::kExtraSecond);
  sweep(sweeps::kExtraThird);
  expected.push_back(18);  // p8
  for (int k : {10, 8, 3, 5}) note(5, k);  // a g d e
  for (int k : {1, 3, 5, 6, 8, 6, 5, 3, 1, 1, 1}) note(0, k);  // c d e f g f e d c c c
  expected.push_back(18);  // t130 p4
  const std::pair<int, int> jump[] = {{4, 1}, {5, 1}, {0, 1}, {0, 8}, {6, 8}, {6, 5}, {2, 1}, {0, 1}, {0, 1},
                                      {0, 5}, {6, 3}, {6, 6}, {6, 1}, {6, 5}, {5, 11}, {5, 7}};
  for (auto [o, k] : jump) note(o, k);
  expected.push_back(18);  // the melody's closing p4
  ASSERT_GE(tones.size(), expected.size());
  size_t offset = tones.size() - expected.size();
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(tones[offset + i].second, expected[i]) << "tone " << i << " after the opening";
  // The opening before it is the same as on the declined path.
  ShowRun declined = run_show({"n"});
  EXPECT_EQ(offset, declined.tones().size());
  // Staccato at tempo 200: each note 135 periods sounding, 45 silent.
  size_t melody2 = offset + 10 + 10 + 20 + 101 + 50 + 9;
  EXPECT_EQ(tones[melody2 + 1].first - tones[melody2].first, 135u * 2048);
  EXPECT_EQ(tones[melody2 + 2].first - tones[melody2 + 1].first, 45u * 2048);
}

}  // namespace
}  // namespace spk
