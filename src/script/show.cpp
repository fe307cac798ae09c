/*
 * Plays a fixed sequence of screens and sounds, then branches on typed answers. run_test_show goes
 * through the opening tests and the fanfare and repeats the fault question until it gets yes or
 * no. Yes leads through the repair, an optional extra test and the tone jump, no through a
 * countdown; both finish in declined_report, which ends the program. One ShowVariables is passed
 * along and its counters are reused, so a loop sets its counter before it starts.
 */
#include "script/show.h"

#include <iterator>

#include "frame/program.h"
#include "input/key_wait.h"
#include "input/line_input.h"
#include "screen/colours.h"
#include "screen/number_text.h"
#include "screen/text_screen.h"
#include "script/clock.h"
#include "script/texts.h"
#include "sound/music_player.h"
#include "sound/tone_output.h"

namespace spk {

void play_sweep(Context& ctx, ShowVariables& v, const Sweep& s, const Where& where) {
  v.sweep_value = s.start;
  // The sign of the step picks the test, and the limit is included: 1000 down to 100 by -100 gives
  // ten tones. From 37 by 50 up to 5000, the last tone is 4987 and the counter ends at 5037. The
  // step must not be 0, which would leave the counter still.
  while (s.step > 0 ? less_equal(v.sweep_value, s.limit) : greater_equal(v.sweep_value, s.limit)) {
    ctx.enter(where);
    // The offset shifts only the frequency: a counter of 50 to 1000 with offset 50 plays 100 to
    // 1050 Hz.
    int16_t frequency = round_to_int16(static_cast<Wide>(v.sweep_value) + s.offset);
    play_tone(ctx, frequency, s.ticks, where);
    ctx.enter(where);
    v.sweep_value = store_single(static_cast<Wide>(v.sweep_value) + s.step);
  }
}

namespace {

using namespace texts;
using namespace colours;

// The opening tests, each with its OK line and its result; the tone-jump test is the sixth.
constexpr int kOpeningTests = 5;

void status_screen(Context& ctx, int tests) {
  clear_screen(ctx);
  print_line(ctx, kTitle);
  for (int i = 0; i < tests; ++i) print_line(ctx, kOkLines[i]);
}

void ok_lines(Context& ctx) {
  for (int i = 0; i < kOpeningTests; ++i) print_line(ctx, kOkLines[i]);
}

void first_test(Context& ctx, ShowVariables& v) {
  const Single one_second = 1;
  clear_screen(ctx);
  print_line(ctx, kTitle);
  delay_seconds(ctx, one_second);
  print_line(ctx, kHeadings[0]);
  play_sweep(ctx, v, sweeps::kTonumfang);
  status_screen(ctx, 1);
}

void opening_tests(Context& ctx, ShowVariables& v) {
  play_music(ctx, "p4");
  print_line(ctx, kHeadings[1]);
  play_sweep(ctx, v, sweeps::kAufstieg);
  status_screen(ctx, 2);

  play_music(ctx, "p4");
  print_line(ctx, kHeadings[2]);
  play_sweep(ctx, v, sweeps::kAbstieg);
  status_screen(ctx, 3);

  play_music(ctx, "p4");
  print_line(ctx, kHeadings[3]);
  play_sweep(ctx, v, sweeps::kBelastbarkeitRise);
  play_sweep(ctx, v, sweeps::kBelastbarkeitFall);
  status_screen(ctx, 4);

  play_music(ctx, "p4");
  print_line(ctx, kHeadings[4]);
  play_sweep(ctx, v, sweeps::kSchnelleReaktion);
  play_tone(ctx, 60, 1);
  status_screen(ctx, 5);
}

// The order of the strings matters. The second sets l64 and t250 for those after it, the one
// without an octave plays in the octave 0 left by the string before it, and the last sounds a
// whole note at the same tempo.
void fanfare(Context& ctx) {
  play_music(ctx, "p1");
  play_music(ctx, "l64 t250 cf+cf+cf+cf+cf+ o0 cdcdefcfeg o5 cccbgea+c+c+e- o6 cbcgdf+d+ o1 c+e-g+adecfg o2 a+a+c+e-dfgbgbade-cdf");
  play_music(ctx, "o6 ecee-c+cf+f+g+bc+e- o0 c+dde-f+g+b-d-e-f+g+a+a-e-d+c+c+f+f+f+g+b-a-a-d+d+c+c+e-f+bbbg-");
  play_music(ctx, "c+c+d+e-e-");
  play_music(ctx, "o1 cdce-dcc+a-a+aag-fg+b-c+ccd+ ");
  play_music(ctx, "o0 l1 c");
}

void fault_question_screen(Context& ctx) {
  print_line(ctx, "");
  print_line(ctx, kFaultMessage);
  print_line(ctx, "");
  print_line(ctx, kFaultQuestion);
}

void labelled_line(Context& ctx, std::string_view label, int16_t colour, std::string_view value) {
  print_line(ctx, "");
  set_foreground(ctx, kLightGrey);
  print_line(ctx, label);
  set_foreground(ctx, colour);
  print_line(ctx, value);
}

void report_heading(Context& ctx, int results) {
  clear_screen(ctx);
  print_line(ctx, kReportHeading);
  print_line(ctx, "");
  print_line(ctx, kDeviceLine);
  print_line(ctx, "");
  for (int i = 0; i < results; ++i) print_line(ctx, kResults[i]);
}

[[noreturn]] void declined_report(Context& ctx) {
  report_heading(ctx, kOpeningTests);
  set_foreground(ctx, kRed);
  print_line(ctx, kNotTested);
  labelled_line(ctx, kFoundLabel, kRed, kFaultName);
  labelled_line(ctx, kRepairedLabel, kGreen, kNone);
  labelled_line(ctx, kUnrepairedLabel, kYellow, kFaultName);
  // Cells already drawn keep their colours; black applies only to what is written from here on.
  set_foreground(ctx, kBlack);
  wait_for_key(ctx, 0);
  end_program(ctx);
}

void repaired_report(Context& ctx) {
  report_heading(ctx, kOpeningTests + 1);
  labelled_line(ctx, kFoundLabel, kRed, kFaultName);
  labelled_line(ctx, kRepairedLabel, kGreen, kFaultName);
  labelled_line(ctx, kUnrepairedLabel, kYellow, kNone);
  set_foreground(ctx, kBlack);
  wait_for_key(ctx, 0);
}

[[noreturn]] void declined_countdown(Context& ctx, ShowVariables& v) {
  const Single one_second = 1;
  clear_screen(ctx);
  v.countdown = 3;
  while (greater_equal(v.countdown, 1)) {
    clear_screen(ctx);
    fault_question_screen(ctx);
    // Takes the place of the typed answer, which the clearing in each pass removes.
    print_line(ctx, kNo);
    print_line(ctx, "");
    print_number(ctx, v.countdown);
    delay_seconds(ctx, one_second);
    v.countdown = store_single(static_cast<Wide>(v.countdown) + (-1));
  }
  declined_report(ctx);
}

void repair(Context& ctx, ShowVariables& v) {
  const Single three_seconds = 3;
  // The first string sets octave 6, sixteenths and tempo 150 for the rest, and the last leaves l4
  // for the music after the repair. There must be as many entries as in kProgress: missing ones
  // would be null pointers, from which no string_view can be made.
  const char* beeps[std::size(kProgress)] = {"o6 l16 t150 c", "c", "c", "c", "c l4"};
  for (size_t i = 0; i < std::size(kProgress); ++i) {
    clear_screen(ctx);
    print_line(ctx, kProgress[i]);
    play_music(ctx, beeps[i]);
    delay_seconds(ctx, three_seconds);
  }
  clear_screen(ctx);
  play_sweep(ctx, v, sweeps::kRepair);
}

void extra_test(Context& ctx, ShowVariables& v) {
  const Single one_second = 1, two_seconds = 2;
  clear_screen(ctx);
  play_sweep(ctx, v, sweeps::kExtraFirst);
  play_sweep(ctx, v, sweeps::kExtraSecond);
  play_sweep(ctx, v, sweeps::kExtraThird);
  play_music(ctx, "t100 ms p8 o5 agde");
  play_music(ctx, "t200 o0 cdefgfedccc");
  v.countdown = 1;
  while (less_equal(v.countdown, 10)) {
    clear_screen(ctx);
    print_number(ctx, v.countdown);
    delay_seconds(ctx, one_second);
    v.countdown = store_single(static_cast<Wide>(v.countdown) + 1);
  }
  clear_screen(ctx);
  print_line(ctx, kTestDone);
  delay_seconds(ctx, two_seconds);
  print_line(ctx, "");
}

void tone_jump_test(Context& ctx, ShowVariables& v) {
  const Single one_second = 1;
  clear_screen(ctx);
  ok_lines(ctx);
  play_music(ctx, "t130 p4");
  print_line(ctx, kHeadings[5]);
  // Plays quarter notes through the l4 left by repair: 96000 / (130 * 4) = 184 units each, of
  // which ms sounds 138 and leaves 46 silent.
  play_music(ctx, "t130 ms o4 c>c o0 cg o6 ge o2 c o0 cce o6 dfce o5 a+f+ p4");
  v.countdown = 3;
  while (true) {
    clear_screen(ctx);
    ok_lines(ctx);
    print_line(ctx, kOkLines[5]);
    print_line(ctx, "");
    print_number(ctx, v.countdown);
    delay_seconds(ctx, one_second);
    // Leaves with the countdown at 1, after showing 3, 2 and 1; the loop in declined_countdown
    // runs on until it holds 0.
    if (v.countdown == 1) break;
    v.countdown = store_single(static_cast<Wide>(v.countdown) + (-1));
    if (v.countdown < 1) break;
  }
}

[[noreturn]] void accepted_path(Context& ctx, ShowVariables& v) {
  repair(ctx, v);
  // An answer that is neither yes nor no clears the screen and asks again; no skips just the extra
  // test.
  while (true) {
    clear_screen(ctx);
    print_line(ctx, kTestQuestion);
    read_answer(ctx, "", v.test_answer);
    if (strings_equal(v.test_answer, kYes)) {
      extra_test(ctx, v);
      break;
    }
    if (strings_equal(v.test_answer, kNo)) break;
  }
  tone_jump_test(ctx, v);
  repaired_report(ctx);
  declined_report(ctx);
}

}  // namespace

void run_test_show(Context& ctx) {
  ShowVariables v;
  first_test(ctx, v);
  opening_tests(ctx, v);
  fanfare(ctx);
  while (true) {
    clear_screen(ctx);
    fault_question_screen(ctx);
    read_answer(ctx, "", v.fault_answer);
    // Neither branch returns, so the loop goes round only when the answer matched neither word.
    if (strings_equal(v.fault_answer, kYes)) accepted_path(ctx, v);
    if (strings_equal(v.fault_answer, kNo)) declined_countdown(ctx, v);
  }
}

}  // namespace spk
