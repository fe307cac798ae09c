/*
 * Runs small routines and the whole show through start_program on a simulated machine, and checks
 * how each run ends: normally, by a run-time error, by the host key, by an interrupt, or after a
 * pause. Keys, redirections and printer failures are set up before the run, because the simulated
 * clock plays them back while the show is going. Afterwards the tests read the screen rows, the
 * console's output and the trace, whose times are cycles at kTimerHz per second. The exit code is
 * 0 even after an error, so the error itself is read from the frame's error_code. The last test
 * checks how failed printer writes become error numbers.
 */
#include "frame/program.h"

#include <gtest/gtest.h>

#include "core/run_time_error.h"
#include "input/line_input.h"
#include "script/show.h"
#include "sim_fixture.h"
#include "sound/music_player.h"

namespace spk {
namespace {

class Frame : public test::SimTest {
 protected:
  int run(const ShowRoutine& show) { return start_program(ctx, show); }
  std::string location(int line) {
    char buf[16];
    CallSite site = CallSite::from(Where::current());
    std::snprintf(buf, sizeof buf, "%04X:%04X", site.segment, line);
    return buf;
  }
};

TEST_F(Frame, NormalEndPrintsNothingAndShowsTheCursor) {
  int code = run([](Context& c) {
    clear_screen(c);
    set_foreground(c, 4);
    print_line(c, "last");
    end_program(c);
  });
  EXPECT_EQ(code, 0);
  // Output that is not redirected goes to the display alone, so the console has to stay empty.
  EXPECT_EQ(rig.console.output(), "");
  EXPECT_EQ(text(1), "last");
  EXPECT_EQ(attr(1, 1), 0x04);
  EXPECT_TRUE(rig.display.cursor_visible());
  // The one printed line left the cursor on row 2; a normal end adds no line of its own.
  EXPECT_EQ(rig.display.cursor_row(), 2);
  EXPECT_FALSE(ctx.sound.playback_active);
  EXPECT_FALSE(ctx.sound.storage) << "the queue storage is released";
}

// Nine lines leave the cursor on row 10. The report starts with a line end, which leaves row 10
// blank, then come the message on 11, a blank row and the prompt on 13, with the cursor on 14.
TEST_F(Frame, AnErrorReportWithTheLocationAndTheKeyPrompt) {
  rig.keyboard.set_auto_keys(true);
  int line = 0;
  int code = run([&](Context& c) {
    clear_screen(c);
    for (int i = 0; i < 9; ++i) print_line(c, "x");
    // The failing call must stay on the very next source line, since the report's address is
    // compared with this number. Anything put between the two, even a blank line, makes the test
    // fail.
    line = __LINE__ + 1;
    set_foreground(c, 32);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ctx.frame.error_code, 5);
  EXPECT_EQ(text(10), "");
  EXPECT_EQ(text(11), "Unzul\x84ssiger Funktionsaufruf in Modul SPKRTEST an Adresse " + location(line));
  EXPECT_EQ(text(12), "");
  // The literal is split because a hex escape takes in every hex digit after it, and the c of
  // "cken" is one. The other split texts here have the same reason, with d or b following.
  EXPECT_EQ(text(13), "Beliebige Taste zum Fortsetzen dr\x81" "cken");
  EXPECT_EQ(ctx.screen.cursor_row, 14);
  EXPECT_EQ(ctx.screen.cursor_column, 1);
  EXPECT_EQ(rig.keyboard.key_waits_served(), 1u);
}

// The host key (the machine's wait throws HostKeyEnd) while a melody plays: the end
// sequence as at a normal end, the melody cut off, no key prompt.
TEST_F(Frame, TheHostKeyEndsAsTheNormalEnd) {
  // With automatic keys on, an unwanted prompt would be answered and counted in key_waits_served,
  // which is checked to be 0 below.
  rig.keyboard.set_auto_keys(true);
  int code = run([](Context& c) {
    clear_screen(c);
    print_line(c, "playing");
    play_music(c, "MB l4 cdefgab");
    throw HostKeyEnd{};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ctx.frame.error_code, 0);
  EXPECT_EQ(text(1), "playing");
  EXPECT_EQ(text(2), "") << "no key prompt";
  EXPECT_EQ(rig.keyboard.key_waits_served(), 0u);
  EXPECT_FALSE(ctx.sound.playback_active);
  EXPECT_FALSE(ctx.sound.storage) << "the queue storage is released";
  auto off = rig.trace.matching("speaker off");
  ASSERT_FALSE(off.empty());
  // The bound is 0.875 s, less than two of the half-second notes.
  EXPECT_LT(off.back().cycles, 7 * kTimerHz / 8) << "the melody (seven quarter notes, 3.5 s) is cut off";
  EXPECT_TRUE(rig.display.cursor_visible());
}

TEST_F(Frame, TheKeyPromptTakesAKeyPressedAfterItAppears) {
  rig.keyboard.set_auto_keys(true);
  // These letters are in the buffer before the error occurs. If the prompt accepted one of them,
  // the automatic Space would not appear in the trace.
  type("early", 0);
  int code = run([&](Context& c) {
    clear_screen(c);
    play_music(c, "cdefg");
    play_music(c, "X");
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(rig.keyboard.buffer().empty()) << "the buffer was emptied, the prompt's key read";
  auto prompt = std::find_if(rig.trace.lines().begin(), rig.trace.lines().end(),
                             [](const Trace::Line& l) { return l.text == "key Space"; });
  ASSERT_NE(prompt, rig.trace.lines().end());
  auto off = rig.trace.matching("speaker off");
  ASSERT_FALSE(off.empty());
  EXPECT_LE(off.back().cycles, prompt->cycles) << "the melody stops before the key prompt";
  EXPECT_GE(prompt->cycles, kTimerHz / 5) << "a short pause before the prompt waits";
}

TEST_F(Frame, ErrorTexts) {
  struct { uint16_t code; std::string text; } cases[] = {
      {0, "Zeichenkettenbereich besch\x84" "digt"}, {1, "Fehler kann nicht ausgegeben werden"},
      {100, "Fehler kann nicht ausgegeben werden"}, {6, "\x9A" "berlauf"}, {62, "Eingabe nach Dateiende"}};
  for (const auto& c : cases) {
    // A fresh rig for each code keeps the output and error state of one report out of the next.
    SimRig r;
    r.console.redirect_output();
    start_program(r.ctx, [&](Context&) { raise_error(c.code); });
    const std::string& out = r.console.output();
    // The 2 covers the leading line end: for code 62 the text has 22 characters, so 24 are
    // compared.
    EXPECT_EQ(out.substr(0, 2 + c.text.size()), "\r\n" + c.text) << c.code;
    EXPECT_NE(out.find(" in Modul SPKRTEST an Adresse "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    EXPECT_EQ(out.find("Beliebige"), std::string::npos) << "no key prompt with standard output redirected";
  }
}

TEST_F(Frame, OverflowFromRoundingIsReported) {
  rig.console.redirect_output();
  // 40000 is above 32767, the largest 16-bit signed value. The 11 characters compared below are
  // the line end (2), the word (8) and the space after it (1).
  run([](Context&) { round_to_int16(40000); });
  EXPECT_EQ(rig.console.output().substr(0, 11), "\r\n\x9A" "berlauf ");
}

TEST_F(Frame, EndOfRedirectedInputInsideAnAnswer) {
  // There is no line end after "ja", so the input runs out before the answer is complete.
  rig.console.redirect_input("ja");
  rig.console.redirect_output();
  int code = run(run_test_show);
  EXPECT_EQ(code, 0);
  const std::string& out = rig.console.output();
  std::string tail = "\r\nEingabe nach Dateiende in Modul SPKRTEST an Adresse ";
  ASSERT_NE(out.find(tail), std::string::npos);
  EXPECT_EQ(out.find("Beliebige"), std::string::npos);
  EXPECT_NE(out.find("[j/n]\r\n" + tail), std::string::npos) << "nothing of the cut-off answer is written";
  EXPECT_EQ(out.rfind("\r\n"), out.size() - 2);
  EXPECT_EQ(out.find("Wir testen ihren PC-Speaker! Kostenlos!\r\n"), 0u);
}

TEST_F(Frame, RedirectedOutputOfAWholeDeclinedRun) {
  rig.console.redirect_input("n\r\n");
  rig.console.redirect_output();
  // The report waits for a key when a keyboard is present; the automatic keys end that wait.
  rig.keyboard.set_auto_keys(true);
  EXPECT_EQ(run(run_test_show), 0);
  const std::string& out = rig.console.output();
  std::string expected_end =
      "\r\nFehler in Verbindung entdeckt!\r\n\r\nSoll der Fehler behoben werden [j/n]\r\nn\r\n\r\n 1 \r\n"
      "Testergebnisse\r\n\r\nBezeichnung: PC-Speaker Type 1532-215-894\r\n\r\n"
      "Tonumfang:           Bestanden\r\nAufstieg:            Bestanden\r\nAbstieg:             Bestanden\r\n"
      "Belastbarkeit:       Bestanden\r\nSchnelle Reaktion:   Bestanden\r\nTonsprung:         Nicht getestet\r\n"
      "\r\nFehler entdeckt:\r\nFehler in Verbindung\r\n\r\nFehler behoben:\r\n-Keine-\r\n"
      "\r\nUnbehobene Fehler:\r\nFehler in Verbindung\r\n";
  ASSERT_GE(out.size(), expected_end.size());
  EXPECT_EQ(out.substr(out.size() - expected_end.size()), expected_end);
  // The typed answer goes to standard output once, with its line end.
  EXPECT_NE(out.find("[j/n]\r\nn\r\n\r\n"), std::string::npos);
}

TEST_F(Frame, CtrlCWhileTyping) {
  rig.keyboard.set_auto_keys(true);
  int code = run([&](Context& c) {
    clear_screen(c);
    print_line(c, "Frage");
    // The keys are delivered by a machine event a few cycles later, so that they arrive once
    // read_answer is waiting and not before it starts.
    rig.machine.at(rig.machine.now_cycles() + 10, [&] {
      // Home comes before Ctrl+C to show that the message goes behind the typed "ab" even with the
      // cursor moved away from its end.
      for (std::string k : {"a", "b", "Home", "Ctrl+C"}) {
        KeyEvent e;
        parse_key_event(k, e);
        rig.keyboard.deliver(e);
      }
    });
    TextString answer;
    read_answer(c, "", answer);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ctx.frame.error_code, 0x800D);
  EXPECT_EQ(text(2), "ab*Unterbrochen*");
  EXPECT_EQ(text(3), "Beliebige Taste zum Fortsetzen dr\x81" "cken");
  EXPECT_EQ(ctx.screen.cursor_row, 4);
  EXPECT_EQ(rig.keyboard.key_waits_served(), 1u);
}

TEST_F(Frame, CtrlBreakDuringASweepInterruptsAtTheNextQuestion) {
  rig.keyboard.set_auto_keys(true);
  KeyEvent e;
  parse_key_event("Ctrl+Break", e);
  // The key comes 3 s into the show, in a sweep, yet the show runs on to its first question, and
  // the message stands where the answer would go.
  rig.keyboard.schedule(3 * kTimerHz, e);
  int code = run(run_test_show);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text(4), "Soll der Fehler behoben werden [j/n]");
  EXPECT_EQ(text(5), "*Unterbrochen*");
  EXPECT_EQ(text(6), "Beliebige Taste zum Fortsetzen dr\x81" "cken");
}

TEST_F(Frame, PauseDuringASweep) {
  rig.keyboard.set_auto_keys(true);
  rig.keyboard.add_answer("n");
  KeyEvent pause, shift, key;
  parse_key_event("Pause", pause);
  parse_key_event("Shift", shift);
  parse_key_event("x", key);
  uint64_t pressed = 2 * kTimerHz, resumed = 30 * kTimerHz;
  rig.keyboard.schedule(pressed, pause);
  rig.keyboard.schedule(resumed - 1000, shift);  // Shift does not end the pause
  rig.keyboard.schedule(resumed, key);
  EXPECT_EQ(run(run_test_show), 0);
  // The queued tones played out; nothing sounded between then and the resume.
  auto tones = rig.trace.matching("tone ");
  // The dividing point is 202752 cycles after the key press, which leaves time for the queued
  // tones. Any tone between that point and the resume would become first_after and fail the check
  // against resumed; if no tone followed at all, it would stay 0 and fail too.
  uint64_t last_before = 0, first_after = 0;
  for (const auto& t : tones) {
    if (t.cycles <= pressed + 3 * 67584) last_before = t.cycles;
    if (t.cycles > pressed + 3 * 67584 && !first_after) first_after = t.cycles;
  }
  EXPECT_GE(first_after, resumed);
  EXPECT_LT(first_after, resumed + 3 * 2048);
  EXPECT_GT(last_before, pressed);
  // The key that ended the pause was not delivered: the answer "n" was typed cleanly.
  EXPECT_EQ(rig.display.row_bytes(1).substr(0, 14), "Testergebnisse");
}

// In the first three rows a key going up at 3.0 s ends the pause, 3 times 1193180 cycles being
// 3579540. In the last row only the z pressed at 5.0 s does, at 5965900.
TEST(Pause, EndsAtAnOrdinaryKeyGoingUpOrDown) {
  // Pause at 2.0 s during the first sweep; the tones queued by then play out and the
  // clock stops. The pause ends where the clock starts again.
  struct Case {
    std::vector<std::pair<double, std::string>> keys;
    uint64_t resumed;
  } cases[] = {
      {{{3.0, "Release"}, {5.0, "z"}}, 3579540},
      {{{3.0, "Release z"}, {5.0, "z"}}, 3579540},
      {{{2.5, "Release Shift"}, {2.6, "Release Ins"}, {3.0, "Release Del"}, {5.0, "z"}}, 3579540},
      // Shift, Ctrl, Alt, Ins, the lock keys, Pause and Ctrl+PrtSc going up leave the pause on.
      {{{2.1, "Release Pause"}, {3.0, "Release Shift"}, {3.1, "Release Ctrl"}, {3.2, "Release Alt"},
        {3.3, "Release Ins"}, {3.4, "Release CapsLock"}, {3.5, "Release NumLock"},
        {3.6, "Release ScrollLock"}, {3.7, "Release Ctrl+Break"}, {5.0, "z"}},
       5965900},
  };
  for (const auto& c : cases) {
    SimRig rig;
    rig.keyboard.set_auto_keys(true);
    // In the last row the z ends the pause and is not typed, so the backspace finds nothing to
    // remove and the answer is still n.
    rig.keyboard.add_answer("\bn");  // a z typed after the pause is taken back
    KeyEvent pause;
    ASSERT_TRUE(parse_key_event("Pause", pause));
    rig.keyboard.schedule(2386360, pause);  // 2.0 s
    for (const auto& [seconds, name] : c.keys) {
      KeyEvent e;
      ASSERT_TRUE(parse_key_event(name, e)) << name;
      rig.keyboard.schedule(static_cast<uint64_t>(seconds * kTimerHz), e);
    }
    EXPECT_EQ(start_program(rig.ctx, run_test_show), 0);
    uint64_t clock_on = 0;
    // The clock may also have been started before the pause, so the first start after the key
    // press is the one that marks the resume.
    for (const auto& l : rig.trace.matching("clock on"))
      if (l.cycles > 2386360) {
        clock_on = l.cycles;
        break;
      }
    EXPECT_EQ(clock_on, c.resumed) << c.keys.front().second;
    EXPECT_EQ(rig.display.row_bytes(1).substr(0, 14), "Testergebnisse") << c.keys.front().second;
  }
}

TEST_F(Frame, PrintEchoOnAndOff) {
  rig.keyboard.set_auto_keys(true);
  rig.keyboard.add_answer("n");
  KeyEvent e;
  parse_key_event("Ctrl+PrtSc", e);
  rig.keyboard.schedule(1 * kTimerHz + 100000, e);   // during the first sweep
  // The second press switches the echo off, so the printer gets the heading of the second sweep
  // but not its result.
  rig.keyboard.schedule(10 * kTimerHz, e);           // again, during the second
  EXPECT_EQ(run(run_test_show), 0);
  EXPECT_EQ(rig.console.printer(),
            "Wir testen ihren PC-Speaker! Kostenlos!\r\n> Tonumfang: OK\r\n>> Aufstieg:\r\n");
}

TEST_F(Frame, PrintEchoWithoutAPrinter) {
  rig.keyboard.set_auto_keys(true);
  rig.console.set_printer_error(24);
  KeyEvent e;
  parse_key_event("Ctrl+PrtSc", e);
  rig.keyboard.schedule(1 * kTimerHz + 100000, e);
  EXPECT_EQ(run(run_test_show), 0);
  EXPECT_EQ(ctx.frame.error_code, 24);
  bool found = false;
  // The row of the report depends on how far the show had got, so all rows from 1 to 24 are
  // searched for one that begins with the text.
  for (int r = 1; r <= 24; ++r)
    if (text(r).rfind("Laufzeitfehler am Ger\x84t in Modul", 0) == 0) found = true;
  EXPECT_TRUE(found);
}

TEST_F(Frame, NoKeyboardAtAll) {
  struct Absent : SimKeyboard {
    using SimKeyboard::SimKeyboard;
    bool present() override { return false; }
  } keyboard(rig.machine, rig.trace);
  // The fixture's context is tied to the rig's own keyboard, so this test builds another one
  // around the absent keyboard and calls start_program directly.
  Context c(rig.machine, rig.tone, rig.display, keyboard, rig.console);
  rig.console.redirect_input("n\r\n");
  rig.console.redirect_output();
  // Nothing can end the report's key wait: if it waited, the simulated machine would
  // throw, a wait that nothing can end.
  ASSERT_NO_THROW(start_program(c, run_test_show));
  EXPECT_EQ(c.frame.error_code, 0) << "the answer came from standard input and the show ran to its end";
  const std::string& out = rig.console.output();
  const std::string last = "Unbehobene Fehler:\r\nFehler in Verbindung\r\n";
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last) << "the declined report is the last output";
}

}  // namespace
}  // namespace spk

#include <cerrno>

#include "platform/host/host_console.h"

namespace spk {
namespace {

// Several system errors share a number: a missing device or path gives 68, a refused or read-only
// one 70. A full device gives 27, and a write that would block gives 24, the number the echo test
// above uses for its printer.
TEST(PrinterErrors, WriteFailuresMapToDeviceErrors) {
  struct { int error; int number; } cases[] = {{ENXIO, 68}, {ENODEV, 68}, {ENOENT, 68}, {EPERM, 70}, {EACCES, 70},
                                               {EROFS, 70}, {ENOSPC, 27}, {EIO, 25}, {EAGAIN, 24}, {EINVAL, 57}, {EPIPE, 57}};
  for (auto c : cases) EXPECT_EQ(HostConsole::device_error(c.error), c.number) << c.error;
}

}  // namespace
}  // namespace spk
