// The web page's machine: browser keys as PC keys, and the show paced by an audio output.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/program.h"
#include "key_printers.h"
#include "platform/web/browser_keys.h"
#include "rig/sim_rig.h"
#include "rig/web_rig.h"
#include "script/show.h"
#include "synth/square_synth.h"

namespace {

using spk::BrowserKey;

// As in browser keyboard events, code is the physical key and key is the character or name that
// the layout gives it. name is the PC key name expected for the pair with these modifiers.
struct KeyCase {
  const char* code;
  const char* key;
  bool shift, ctrl, alt;
  const char* name;
};

TEST(BrowserKeys, NamedAsThePcKeyboardsKeys) {
  // The character comes from key, not code: KeyY with "z" and Ctrl is Ctrl+Z, and Numpad4 is Left
  // or 4 depending on key. AltGr arrives as Ctrl and Alt together, so "@" must keep its character
  // instead of becoming a Ctrl or Alt combination. KeyDown is the name for a key press that has no
  // name of its own, such as Meta or a dead key.
  const KeyCase cases[] = {
      {"KeyJ", "j", false, false, false, "j"},
      {"KeyJ", "J", true, false, false, "J"},
      {"Space", " ", false, false, false, "Space"},
      {"Digit1", "!", true, false, false, "!"},
      {"BracketLeft", "ü", false, false, false, "#129"},           // German layout: code page 437
      {"KeyE", "€", false, true, true, "KeyDown"},                 // AltGr+E: no glyph for it
      {"KeyQ", "@", false, true, true, "@"},                       // AltGr+Q on a German layout
      {"Enter", "Enter", false, false, false, "Enter"},
      {"NumpadEnter", "Enter", false, false, false, "Enter"},
      {"Enter", "Enter", false, true, false, "Ctrl+Enter"},
      {"Backspace", "Backspace", false, false, false, "Backspace"},
      {"Backspace", "Backspace", false, true, false, "Ctrl+Backspace"},
      {"Escape", "Escape", false, false, false, "Esc"},
      {"Tab", "Tab", false, false, false, "Tab"},
      {"Tab", "Tab", true, false, false, "Shift+Tab"},
      {"Tab", "Tab", false, true, false, "KeyDown"},
      {"ArrowLeft", "ArrowLeft", false, false, false, "Left"},
      {"ArrowRight", "ArrowRight", false, true, false, "Ctrl+Right"},
      {"Numpad4", "ArrowLeft", false, false, false, "Left"},      // keypad without Num Lock
      {"Numpad4", "4", false, false, false, "4"},
      {"Insert", "Insert", false, false, false, "Ins"},
      {"Delete", "Delete", false, false, false, "Del"},
      {"Home", "Home", false, false, false, "Home"},
      {"End", "End", false, true, false, "Ctrl+End"},
      {"PageDown", "PageDown", false, false, false, "PgDn"},
      {"F1", "F1", false, false, false, "F1"},
      {"F10", "F10", true, false, false, "Shift+F10"},
      {"F12", "F12", false, false, true, "Alt+F12"},
      {"ShiftLeft", "Shift", true, false, false, "Shift"},
      {"ShiftRight", "Shift", true, false, false, "Shift"},
      {"ControlRight", "Control", false, true, false, "Ctrl"},
      {"AltLeft", "Alt", false, false, true, "Alt"},
      {"CapsLock", "CapsLock", false, false, false, "CapsLock"},
      {"NumLock", "NumLock", false, false, false, "NumLock"},
      {"NumLock", "NumLock", false, true, false, "Ctrl+NumLock"},
      {"ScrollLock", "ScrollLock", false, false, false, "ScrollLock"},
      {"Pause", "Pause", false, false, false, "Pause"},
      {"Pause", "Cancel", false, true, false, "Ctrl+Break"},
      {"PrintScreen", "PrintScreen", false, true, false, "Ctrl+PrtSc"},
      {"PrintScreen", "PrintScreen", false, false, false, "KeyDown"},
      {"KeyC", "c", false, true, false, "Ctrl+C"},
      {"KeyY", "z", false, true, false, "Ctrl+Z"},                // German layout: the key marked Z
      {"Digit2", "2", false, true, false, "Ctrl+2"},
      {"Digit6", "6", false, true, false, "Ctrl+^"},
      {"BracketRight", "]", false, true, false, "Ctrl+]"},
      {"KeyX", "x", false, false, true, "Alt+x"},
      {"Digit7", "7", false, false, true, "Alt+7"},
      {"Quote", "Dead", false, false, false, "KeyDown"},
      {"MetaLeft", "Meta", false, false, false, "KeyDown"},
      {"ContextMenu", "ContextMenu", false, false, false, "KeyDown"},
  };
  for (const auto& c : cases) {
    // The true after the two strings marks the key as going down; the checks after the loop pass
    // false there and expect a name with "Release" in front.
    BrowserKey k{c.code, c.key, true, c.shift, c.ctrl, c.alt};
    EXPECT_EQ(spk::pc_key_name(k), c.name) << c.code << " " << c.key;
    spk::KeyEvent e;
    // A name is of use only if it can be read back, so what pc_key_name produces must also be
    // accepted by parse_key_event, KeyDown included.
    EXPECT_TRUE(spk::parse_key_event(c.name, e)) << c.name;
  }
  EXPECT_EQ(spk::pc_key_name(BrowserKey{"KeyJ", "j", false, false, false, false}), "Release j");
  EXPECT_EQ(spk::pc_key_name(BrowserKey{"ShiftLeft", "Shift", false, false, false, false}), "Release Shift");
  EXPECT_EQ(spk::pc_key_name(BrowserKey{"Pause", "Pause", false, false, false, false}), "Release Pause");
}

TEST(BrowserKeys, NamesPlayBackAsTheKeysTheyName) {
  struct Case {
    const char* name;
    spk::KeyEventKind kind;
    spk::Key key;
  };
  // Ctrl with a character gives its code less 64: C is 67 and gives 3, Z is 90 and gives 26, ^ is
  // 94 and gives 30. Events that act on the machine instead of typing, such as Ctrl+Break or
  // Ctrl+NumLock, are told apart by kind and carry an empty key.
  const Case cases[] = {
      {"Ctrl+C", spk::KeyEventKind::Press, spk::Key::character(3)},
      {"Ctrl+Z", spk::KeyEventKind::Press, spk::Key::character(26)},
      {"Ctrl+^", spk::KeyEventKind::Press, spk::Key::character(30)},
      {"#129", spk::KeyEventKind::Press, spk::Key::character(129)},
      {"Ctrl+Right", spk::KeyEventKind::Press, spk::Key::extended(spk::ExtKey::Right, spk::kCtrl)},
      {"Shift+Tab", spk::KeyEventKind::Press, spk::Key::extended(spk::ExtKey::Tab, spk::kShift)},
      {"Alt+x", spk::KeyEventKind::Press, spk::Key::extended(spk::ExtKey::AltLetter, spk::kAlt)},
      {"Ctrl+Break", spk::KeyEventKind::CtrlBreak, spk::Key{}},
      {"Ctrl+NumLock", spk::KeyEventKind::Pause, spk::Key{}},
      {"Ctrl+PrtSc", spk::KeyEventKind::PrintEcho, spk::Key{}},
      {"KeyDown", spk::KeyEventKind::KeyDown, spk::Key{}},
      // While paused, an ordinary key going up ends the pause; Shift or Pause going up does not.
      {"Release j", spk::KeyEventKind::Release, spk::Key::character('j')},
      {"Release Shift", spk::KeyEventKind::SpecialRelease, spk::Key{}},
      {"Release Pause", spk::KeyEventKind::SpecialRelease, spk::Key{}},
  };
  for (const auto& c : cases) {
    spk::KeyEvent e;
    // Stops the test on a name that does not parse, because e would then hold nothing worth
    // comparing.
    ASSERT_TRUE(spk::parse_key_event(c.name, e)) << c.name;
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_EQ(e.key, c.key) << c.name;
  }
}

// An audio output that plays a random number of samples at each wake-up, never more than
// it has been given.
struct FakeOutput {
  spk::WebRig& rig;
  // Seeded by the test with a fixed number, so a failing run can be repeated.
  std::mt19937 random;
  unsigned most;
  // The samples rendered so far, in order; its size is also the limit on what can be reported as
  // played.
  std::vector<float> heard;

  // One wake-up: renders the samples the rig says are due onto the end of heard, then reports a
  // random amount of progress. Rendering comes first so that the new samples already count towards
  // the limit in the report.
  void idle() {
    uint64_t n = rig.render_due();
    size_t at = heard.size();
    heard.resize(at + n);
    if (n) rig.tone.render(heard.data() + at, n);
    // Starts at 1, so a wake-up moves the running total on even when no samples were due.
    uint64_t step = std::uniform_int_distribution<unsigned>(1, most)(random);
    // The running total grows by the whole step and the reported number is cut to what has been
    // rendered. With 500 samples in heard and a total of 700, the rig is told 500.
    rig.played(std::min<uint64_t>(heard.size(), played += step));
  }
  // Stands last, with its own initial value, so the test can build the struct from the four
  // members above and playback starts at 0.
  uint64_t played = 0;
};

// Runs the show on the plain simulator, with no audio output pacing it, to get the reference: the
// trace is returned and the tone events go to *tones. Both are handed over by value, since the rig
// ends with the function.
std::vector<spk::Trace::Line> sim_show(const std::vector<std::string>& answers, std::vector<spk::ToneEvent>* tones) {
  spk::SimRig rig;
  for (const auto& a : answers) rig.keyboard.add_answer(a);
  rig.keyboard.set_auto_keys(true);
  spk::start_program(rig.ctx, spk::run_test_show);
  *tones = rig.tone.events();
  return rig.trace.lines();
}

TEST(WebRig, PacedByTheAudioOutputTheShowKeepsTheSimulatedTimelineAndSound) {
  const std::vector<std::string> answers = {"j", "j"};
  std::vector<spk::ToneEvent> tones;
  auto want = sim_show(answers, &tones);
  // Outputs that ask for little and often, and for much at once (a page that was busy),
  // and one that asks only when it holds a quarter of its lead, as the page's does.
  struct Pace {
    unsigned lead, mark, most;
  };
  for (Pace pace : {Pace{512, 512, 128}, Pace{8192, 8192, 30000}, Pace{19200, 4800, 128}}) {
    spk::WebRig rig(48000, {pace.lead, pace.mark});
    FakeOutput out{rig, std::mt19937(pace.most), pace.most, {}};
    rig.machine.set_gate([&] { return rig.gate(); }, [&](uint64_t) { out.idle(); });
    for (const auto& a : answers) rig.keyboard.add_answer(a);
    rig.keyboard.set_auto_keys(true);
    spk::start_program(rig.ctx, spk::run_test_show);
    const auto& got = rig.trace.lines();
    ASSERT_EQ(got.size(), want.size()) << pace.lead;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].cycles, want[i].cycles) << "line " << i << ": " << got[i].text;
      ASSERT_EQ(got[i].text, want[i].text) << "line " << i;
    }
    EXPECT_EQ(rig.tone.dropped(), 0u);
    // What the output played is the simulator's sound, sample for sample.
    auto rendered = spk::render_tone_events(tones, 48000, rig.machine.now_cycles());
    size_t n = std::min(rendered.size(), out.heard.size());
    ASSERT_GT(n, 48000u * 100);
    size_t differing = 0;
    for (size_t i = 0; i < n; ++i) differing += rendered[i] != out.heard[i];
    EXPECT_EQ(differing, 0u) << pace.lead;
  }
}

// Renders what the rig lets be rendered; returns the samples rendered in all.
uint64_t render_decided(spk::WebRig& rig, std::vector<float>& out) {
  while (uint64_t n = rig.render_due()) {
    size_t at = out.size();
    out.resize(at + n);
    rig.tone.render(out.data() + at, n);
  }
  return out.size();
}

TEST(WebRig, AtTheReadingPaceAKeyHappensWithinItsSmallLeadOfWhatIsPlayed) {
  spk::WebRig rig(48000, {19200, 4800});
  std::vector<float> out;
  EXPECT_EQ(render_decided(rig, out), 19200u);
  // A key now happens after all that is decided: 0.4 s after what is played.
  EXPECT_GE(rig.gate(), 19200u * spk::kTimerHz / 48000);
  rig.set_pace({2048, 1024});
  // What is decided stays decided: nothing more until the output holds the small mark.
  rig.played(10000);
  EXPECT_EQ(render_decided(rig, out), 19200u);
  rig.played(18176);
  EXPECT_EQ(render_decided(rig, out), 20224u);
  // The gate: the small lead and the synthesiser's lookahead after what is played.
  EXPECT_LE(rig.gate(), (20224u + spk::SquareSynth::kLookahead + 1) * spk::kTimerHz / 48000);
  rig.played(19000);
  EXPECT_EQ(render_decided(rig, out), 20224u);
  rig.played(19300);
  EXPECT_EQ(render_decided(rig, out), 21348u);
  // Back at the big lead, the output is fed up to it at once.
  rig.set_pace({19200, 4800});
  EXPECT_EQ(render_decided(rig, out), 38500u);
}

}  // namespace
