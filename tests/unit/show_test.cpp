#include "script/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

#include "sim_fixture.h"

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

// What the show plays, stated here on its own: a change to the show's tables without
// the same change here fails.

// One sweep: the frequencies it plays (the first, the step between two, how many, the
// last) and the system ticks each tone lasts.
struct SweepRow {
  const char* name;
  int first_hz, step_hz, tones, last_hz, ticks;
};
constexpr SweepRow kTonumfang{"Tonumfang", 37, 50, 100, 4987, 1};
constexpr SweepRow kAufstieg{"Aufstieg", 100, 50, 20, 1050, 4};
constexpr SweepRow kAbstieg{"Abstieg", 1000, -100, 10, 100, 1};
constexpr SweepRow kBelastbarkeitRise{"Belastbarkeit, rise", 500, 5, 301, 2000, 1};
constexpr SweepRow kBelastbarkeitFall{"Belastbarkeit, fall", 2000, -20, 76, 500, 1};
constexpr SweepRow kSchnelleReaktion{"Schnelle Reaktion", 100, 1, 101, 200, 1};
constexpr SweepRow kRepair{"Repair", 37, 100, 10, 937, 1};
constexpr SweepRow kExtraFirst{"Extra test, first", 37, 50, 20, 987, 1};
constexpr SweepRow kExtraSecond{"Extra test, second", 1000, 1, 101, 1100, 2};
constexpr SweepRow kExtraThird{"Extra test, third", 37, 100, 50, 4937, 1};

// The notes of the fanfare's strings 2 to 5 (62, 46, 5 and 19 sixty-fourth notes, no gaps),
// in hertz.
constexpr int kFanfare2[] = {1047, 1480, 1047, 1480, 1047, 1480, 1047, 1480, 1047, 1480, 65,   73,   65,
                             73,   82,   87,   65,   87,   82,   98,   2093, 2093, 2093, 3951, 3136, 2637,
                             3730, 2218, 2218, 2489, 4186, 7902, 4186, 6272, 4699, 5920, 4978, 139,  156,
                             208,  220,  147,  165,  131,  175,  196,  466,  466,  277,  311,  294,  349,
                             392,  494,  392,  494,  440,  294,  311,  262,  294,  349};
constexpr int kFanfare3[] = {5274, 4186, 5274, 4978, 4435, 4186, 5920, 5920, 6645, 7902, 4435, 4978,
                             69,   73,   73,   78,   93,   104,  117,  69,   78,   93,   104,  117,
                             104,  78,   78,   69,   69,   93,   93,   93,   104,  117,  104,  104,
                             78,   78,   69,   69,   78,   93,   123,  123,  123,  93};
constexpr int kFanfare4[] = {69, 69, 78, 78, 78};
constexpr int kFanfare5[] = {131, 147, 131, 156, 147, 131, 139, 208, 233, 220, 220, 185, 175, 208, 233, 139, 131, 131, 156};

const std::string kTitle = "Wir testen ihren PC-Speaker! Kostenlos!";
const std::vector<std::string> kOkLines = {"> Tonumfang: OK", ">> Aufstieg: OK", ">>> Abstieg: OK",
                                           ">>>> Belastbarkeit: OK", ">>>>> Schnelle Reaktion: OK"};

// The tone entries a stretch of the show starts, in order: each with what it is, for the
// failure message, and its frequency (0: a rest or a gap, the inaudible divisor 18).
class ExpectedTones {
 public:
  struct Tone {
    std::string what;
    int hz;
  };
  void sweep(const SweepRow& s) {
    ASSERT_EQ(s.first_hz + (s.tones - 1) * s.step_hz, s.last_hz) << s.name << ": the table row is not one sweep";
    for (int i = 0; i < s.tones; ++i)
      add(std::string(s.name) + " tone " + std::to_string(i + 1) + " of " + std::to_string(s.tones),
          s.first_hz + i * s.step_hz);
  }
  void rest(const std::string& what) { add(what, 0); }
  // Notes without gaps (legato or too short for one), or each followed by its gap.
  template <size_t N>
  void notes(const std::string& what, const int (&hz)[N], bool gaps) {
    for (size_t i = 0; i < N; ++i) {
      add(what + " note " + std::to_string(i + 1), hz[i]);
      if (gaps) rest(what + " gap " + std::to_string(i + 1));
    }
  }
  void add(const std::string& what, int hz) { tones_.push_back({what, hz}); }
  size_t size() const { return tones_.size(); }

  // The recorded tones from `at` on are these; the first that is not is named.
  void expect_at(const std::vector<std::pair<uint64_t, int>>& got, size_t at) const {
    ASSERT_GE(got.size(), at + tones_.size()) << "fewer tones than the show plays";
    for (size_t i = 0; i < tones_.size(); ++i) {
      int want = tones_[i].hz == 0 ? 18 : 1193180 / tones_[i].hz;
      int d = got[at + i].second;
      ASSERT_EQ(d, want) << tones_[i].what << ": divisor " << d << " (" << 1193180 / d << " Hz), not "
                         << want << " (" << (tones_[i].hz == 0 ? "a rest" : std::to_string(tones_[i].hz) + " Hz")
                         << ")";
    }
  }

 private:
  std::vector<Tone> tones_;
};

// Each tone of the sweep that starts at `at` lasts its 33 periods a tick.
void expect_sweep_timing(const std::vector<std::pair<uint64_t, int>>& got, size_t at, const SweepRow& s) {
  ASSERT_GE(got.size(), at + static_cast<size_t>(s.tones));
  for (int i = 1; i < s.tones; ++i) {
    uint64_t length = got[at + static_cast<size_t>(i)].first - got[at + static_cast<size_t>(i) - 1].first;
    ASSERT_EQ(length, static_cast<uint64_t>(33 * s.ticks * 2048)) << s.name << " tone " << i << " lasts " << length
                                                                   << " cycles, not " << s.ticks << " ticks";
  }
}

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
  ExpectedTones first;
  first.sweep(kTonumfang);
  ASSERT_NO_FATAL_FAILURE(first.expect_at(tones, 0));
  expect_sweep_timing(tones, 0, kTonumfang);
  EXPECT_EQ(tones[1].first - tones[0].first, 67584u) << "33 periods of 2048 cycles";
  int status = run.find({kTitle, "> Tonumfang: OK"});
  ASSERT_GE(status, 0);
  // The status screen appears while the last two tones still sound.
  EXPECT_EQ(frames[static_cast<size_t>(status)].cycles, tones[97].first + 32 * 2048);
  EXPECT_EQ(frames[static_cast<size_t>(status)].attrs[0], "07*80");
}

TEST(Show, OpeningTestsAndFanfare) {
  ShowRun run = run_show({"n"});
  ExpectedTones opening;
  std::vector<std::pair<size_t, SweepRow>> sweep_starts;
  auto sweep = [&](const SweepRow& s) {
    sweep_starts.emplace_back(opening.size(), s);
    opening.sweep(s);
  };
  sweep(kTonumfang);
  opening.rest("p4 before Aufstieg");
  sweep(kAufstieg);
  opening.rest("p4 before Abstieg");
  sweep(kAbstieg);
  opening.rest("p4 before Belastbarkeit");
  sweep(kBelastbarkeitRise);
  sweep(kBelastbarkeitFall);
  opening.rest("p4 before Schnelle Reaktion");
  sweep(kSchnelleReaktion);
  opening.add("the tone after Schnelle Reaktion", 60);
  opening.rest("fanfare 1, p1");
  size_t p1 = opening.size() - 1;
  opening.notes("fanfare 2", kFanfare2, false);
  opening.notes("fanfare 3", kFanfare3, false);
  opening.notes("fanfare 4", kFanfare4, false);
  opening.notes("fanfare 5", kFanfare5, false);
  opening.add("fanfare 6, the whole note C of octave 0", 65);
  opening.rest("fanfare 6, its gap");
  auto tones = run.tones();
  ASSERT_NO_FATAL_FAILURE(opening.expect_at(tones, 0));
  for (const auto& [start, s] : sweep_starts) expect_sweep_timing(tones, start, s);
  // The fanfare: a whole-note rest, 132 sixty-fourth notes of 7 periods, the C and its gap.
  uint64_t start = tones[p1].first;
  EXPECT_EQ(tones[p1 + 1].first - start, 1200u * 2048);
  for (size_t i = p1 + 1; i < p1 + 133; ++i) EXPECT_EQ(tones[i + 1].first - tones[i].first, 7u * 2048) << i;
  EXPECT_EQ(tones[p1 + 134].first - start, 2628u * 2048);
  auto off = run.rig->trace.matching("speaker off");
  auto end = std::find_if(off.begin(), off.end(), [&](const Trace::Line& l) { return l.cycles > start; });
  ASSERT_NE(end, off.end());
  EXPECT_EQ(end->cycles - start, 2700u * 2048) << "2700 periods in all, the last 72 silent";
  // The five status screens.
  std::vector<std::string> rows = {kTitle};
  size_t from = 0;
  for (const auto& ok : kOkLines) {
    rows.push_back(ok);
    int f = run.find(rows, from);
    ASSERT_GE(f, 0) << ok;
    from = static_cast<size_t>(f);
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

// The two report screens: the texts of their rows (the rows below them are empty).
const std::vector<std::string> kDeclinedReportRows = {
    "Testergebnisse", "", "Bezeichnung: PC-Speaker Type 1532-215-894", "",
    "Tonumfang:           Bestanden", "Aufstieg:            Bestanden", "Abstieg:             Bestanden",
    "Belastbarkeit:       Bestanden", "Schnelle Reaktion:   Bestanden", "Tonsprung:         Nicht getestet", "",
    "Fehler entdeckt:", "Fehler in Verbindung", "", "Fehler behoben:", "-Keine-", "",
    "Unbehobene Fehler:", "Fehler in Verbindung"};
const std::vector<std::string> kRepairedReportRows = {
    "Testergebnisse", "", "Bezeichnung: PC-Speaker Type 1532-215-894", "",
    "Tonumfang:           Bestanden", "Aufstieg:            Bestanden", "Abstieg:             Bestanden",
    "Belastbarkeit:       Bestanden", "Schnelle Reaktion:   Bestanden", "Tonsprung:           Bestanden", "",
    "Fehler entdeckt:", "Fehler in Verbindung", "", "Fehler behoben:", "Fehler in Verbindung", "",
    "Unbehobene Fehler:", "-Keine-"};

// Their colours, a row's attribute runs: the rows not named are all `rest`.
struct ReportColours {
  std::vector<std::pair<int, std::string>> rows;
  std::string rest;
};
// The declined report reached from the countdown: light grey on black but for its values.
const ReportColours kDeclinedReportColours = {
    {{10, "04*33,07*47"}, {13, "04*20,07*60"}, {16, "02*7,07*73"}, {19, "0E*20,07*60"}}, "07*80"};
const ReportColours kRepairedReportColours = {{{13, "04*20,07*60"}, {16, "02*20,07*60"}, {19, "0E*7,07*73"}}, "07*80"};
// The declined report after the repaired one: cleared black on black, the first nine lines
// invisible, the labels light grey.
const ReportColours kDeclinedAfterRepairedColours = {
    {{10, "04*33,00*47"}, {12, "07*16,00*64"}, {13, "04*20,00*60"}, {15, "07*15,00*65"}, {16, "02*7,00*73"},
     {18, "07*18,00*62"}, {19, "0E*20,00*60"}},
    "00*80"};

void expect_screen(const Frame& f, const std::vector<std::string>& texts, const ReportColours& colours,
                   const std::string& which) {
  ASSERT_EQ(f.rows.size(), 25u) << which;
  for (size_t r = 0; r < 25; ++r) {
    EXPECT_EQ(f.rows[r], r < texts.size() ? texts[r] : "") << which << ", row " << r + 1;
    std::string want = colours.rest;
    for (const auto& [row, runs] : colours.rows)
      if (static_cast<size_t>(row) == r + 1) want = runs;
    EXPECT_EQ(f.attrs[r], want) << which << ", colours of row " << r + 1;
  }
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
  expect_screen(frames.back(), kDeclinedReportRows, kDeclinedReportColours, "the report of the declined path");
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
  expect_screen(frames[static_cast<size_t>(rep)], kRepairedReportRows, kRepairedReportColours,
                "the report of the repaired path");
  expect_screen(frames.back(), kDeclinedReportRows, kDeclinedAfterRepairedColours,
                "the report of the declined path after it");
  EXPECT_EQ(run.rig->keyboard.key_waits_served(), 2u);
  EXPECT_EQ(run.rig->keyboard.buffer().size(), 2u) << "both keys still unread at the end";
}

TEST(Show, RepairedPathWithTheExtraTest) {
  ShowRun run = run_show({"j", "j"});
  EXPECT_EQ(run.exit_code, 0);
  size_t at = 0;
  for (std::string p : {"[>    ]", "[>>   ]", "[>>>  ]", "[>>>> ]", "[>>>>>]"}) {
    int f = run.find({p}, at);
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
  std::vector<std::string> jump = kOkLines;
  jump.push_back(">>>>>> Tonsprung: OK");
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

// Seven refused answers bring the typing position down to row 24, the last text row.
// What the end sequence writes below it scrolls the text view, as printing there does,
// so the answer row keeps its text.
TEST(Show, BelowTheLastTextRowTheEndScrollsTheView) {
  std::vector<std::string> answers(7, "a,b");
  answers.push_back("abc\x03");  // Ctrl+C after abc
  ShowRun run = run_show(answers);
  EXPECT_EQ(run.exit_code, 0);
  // The frame on which the key prompt waits for its key (trace rows are UTF-8).
  const auto& lines = run.rig->trace.lines();
  size_t key = lines.size();
  while (key > 0 && lines[key - 1].text != "key Space") --key;
  ASSERT_GT(key, 0u);
  auto frames = run.frames();
  const Frame* at_prompt = nullptr;
  for (const auto& f : frames)
    if (f.cycles < lines[key - 1].cycles) at_prompt = &f;
  ASSERT_NE(at_prompt, nullptr);
  EXPECT_EQ(at_prompt->row(22), "Korrigieren Sie die Eingabe");
  EXPECT_EQ(at_prompt->row(23), "abc*Unterbrochen*");
  EXPECT_EQ(at_prompt->row(24), "Beliebige Taste zum Fortsetzen dr\u00fccken");
  EXPECT_EQ(at_prompt->row(25), "");
  // The line end after the key scrolls once more.
  const SimDisplay& d = run.rig->display;
  EXPECT_EQ(d.row_bytes(22).substr(0, 17), "abc*Unterbrochen*");
  EXPECT_EQ(d.row_bytes(23).substr(0, 38), "Beliebige Taste zum Fortsetzen dr\x81" "cken");
  EXPECT_EQ(d.row_bytes(24), std::string(80, ' '));
  EXPECT_EQ(d.row_bytes(25), std::string(80, ' '));
}

TEST(Show, BelowTheLastTextRowTheErrorReportScrollsTheView) {
  // Redirected input ends inside the eighth answer, typed on row 24: error 62.
  ShowRun run;
  std::string in;
  for (int i = 0; i < 7; ++i) in += "a,b\r";
  run.rig->console.redirect_input(in + "abc");
  run.exit_code = start_program(run.rig->ctx, run_test_show);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.rig->ctx.frame.error_code, 62);
  const SimDisplay& d = run.rig->display;
  auto trimmed = [&](int r) {
    std::string s = d.row_bytes(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  EXPECT_EQ(trimmed(21), "Korrigieren Sie die Eingabe");
  EXPECT_EQ(trimmed(22), "abc");
  std::string report = trimmed(23);
  EXPECT_EQ(report.substr(0, 52), "Eingabe nach Dateiende in Modul SPKRTEST an Adresse ");
  EXPECT_EQ(report.size(), 61u) << report;  // then SSSS:OOOO
  EXPECT_EQ(report.substr(56, 1), ":") << report;
  EXPECT_EQ(trimmed(24), "");
  EXPECT_EQ(trimmed(25), "");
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
  // Beeps: the sixteenth-note C of octave 6 (4186 Hz). Melodies: "o5 agde", then
  // "o0 cdefgfedccc" staccato, then the tone-jump melody, all with their gaps.
  constexpr int kBeep[] = {4186, 4186, 4186, 4186, 4186};
  constexpr int kMelody1[] = {3520, 3136, 2350, 2637};
  constexpr int kMelody2[] = {65, 73, 82, 87, 98, 87, 82, 73, 65, 65, 65};
  constexpr int kToneJump[] = {1047, 2093, 65, 98, 6272, 5274, 262, 65, 65, 82, 4699, 5588, 4186, 5274, 3730, 2960};
  ExpectedTones expected;
  expected.notes("repair beep", kBeep, true);
  expected.sweep(kRepair);
  expected.sweep(kExtraFirst);
  expected.sweep(kExtraSecond);
  expected.sweep(kExtraThird);
  expected.rest("melody 1, p8");
  expected.notes("melody 1", kMelody1, true);
  expected.notes("melody 2", kMelody2, true);
  expected.rest("tone-jump pause, t130 p4");
  expected.notes("tone-jump melody", kToneJump, true);
  expected.rest("tone-jump melody, its closing p4");
  ASSERT_GE(tones.size(), expected.size());
  size_t offset = tones.size() - expected.size();
  ASSERT_NO_FATAL_FAILURE(expected.expect_at(tones, offset));
  size_t sweeps_at = offset + 10;
  expect_sweep_timing(tones, sweeps_at, kRepair);
  expect_sweep_timing(tones, sweeps_at + 10, kExtraFirst);
  expect_sweep_timing(tones, sweeps_at + 30, kExtraSecond);
  expect_sweep_timing(tones, sweeps_at + 131, kExtraThird);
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
