// speakertest: the show on the real machine (this terminal, the computer's audio output).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame/program.h"
#include "platform/audio/audio_choice.h"
#include "platform/audio/device_tone.h"
#include "platform/audio/silent_tone.h"
#include "platform/host/host_console.h"
#include "platform/host/quiet_stderr.h"
#include "platform/host/real_machine.h"
#include "platform/host/signals.h"
#include "platform/host/standard_streams.h"
#include "platform/host/thread_stacks.h"
#include "platform/host/timing_log.h"
#include "platform/host/user_notice.h"
#include "platform/terminal/console_font.h"
#include "platform/terminal/glyph_encoding.h"
#include "platform/terminal/plain_console.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_profile.h"
#include "platform/terminal/terminal_session.h"
#include "script/show.h"

namespace {

constexpr const char* kNoAudio =
    "speakertest: no audio output found (no sound server or device); the show runs silently. "
    "speakertest --audio-check says what was tried; check that a sound server (PipeWire or PulseAudio) runs";
// The stacks, whatever the process's stack limit: the audio libraries crash on 64 KiB.
// The program runs on a thread of its own with the usual 8 MiB; every other thread gets
// at least 1 MiB.
constexpr size_t kProgramStack = size_t{8} << 20;
constexpr size_t kThreadStack = size_t{1} << 20;
// The exit code when the run cannot be set up (the show's own ways out all end with 0).
constexpr int kCannotStart = 1;
constexpr const char* kAudioLost = "speakertest: the audio output stopped during the show; the rest ran silently";
constexpr const char* kServerTooSlow = "speakertest: the sound server is too slow; the rest of the show ran silently";
constexpr const char* kAnswersEndWithCr =
    "speakertest: the input ended with no answer taken: an answer ends with CR (Enter), and this input's lines "
    "end with a line feed only. Pipe answers as printf 'n\\r\\n' | speakertest";

// Opens the audio device and says what it granted; 0 when there is one.
int audio_check() {
  // The same opening as in the show, without touching the terminal.
  spk::RealMachine machine;
  spk::DeviceTone sound(machine);
  spk::QuietStderr quiet;
  // Standard error is quiet just while the device opens; the result goes to standard output
  // afterwards.
  quiet.begin();
  bool ok = sound.open();
  quiet.end();
  if (ok)
    std::printf("audio output: %s, %u Hz, float32 mono, %u frames a buffer\n", sound.output_name().c_str(),
                sound.rate(), sound.buffer_frames());
  else
    std::printf("no audio output: %s\n", sound.error().c_str());
  sound.close();
  return ok ? 0 : 1;
}

// The show in this terminal with the audio output; the show's exit code.
int run_show(spk::StandardStreams& streams, unsigned volume);

}  // namespace

int main(int argc, char** argv) {
  spk::StandardStreams streams;  // first: nothing may open a file before it
  spk::CommandLine line =
      spk::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), std::getenv("SPEAKERTEST_VOLUME"));
  switch (line.action) {
    case spk::Action::BadUsage:
      std::fprintf(stderr, "speakertest: %s (see speakertest --help)\n", line.complaint.c_str());
      return spk::kExitBadUsage;
    case spk::Action::Help:
      std::fputs(spk::help_text().c_str(), stdout);
      return 0;
    case spk::Action::Version:
      std::fputs(spk::version_text("speakertest").c_str(), stdout);
      return 0;
    case spk::Action::AudioCheck:
    case spk::Action::Show:
      break;
  }
  // Refused before anything is opened or the terminal is taken.
  if (std::string unknown = spk::audio_choice_complaint(); !unknown.empty()) {
    std::fprintf(stderr, "%s\n", unknown.c_str());
    return spk::kExitBadUsage;
  }
  // One malloc arena for every thread: a thread's own arena reserves 64 MiB of address
  // space when the mapping happens to land aligned, so under a limit on address space
  // whether the keyboard's thread could be made would depend on where the libraries
  // were loaded.
  mallopt(M_ARENA_MAX, 1);
  spk::ensure_thread_stacks(kThreadStack);
  if (line.action == spk::Action::AudioCheck) return spk::run_on_stack(kProgramStack, audio_check);
  spk::SignalThread::block_signals();  // before any thread starts, the program's own included
  return spk::run_on_stack(kProgramStack, [&streams, &line] {
    try {
      return run_show(streams, line.volume);
    } catch (const std::bad_alloc&) {
      // Unwound: the terminal was given back on the way.
      spk::tell_user("speakertest: cannot go on: out of memory (the process's limit on memory)");
      return kCannotStart;
    }
  });
}

namespace {

void tell_no_audio(const spk::DeviceTone& sound) {
  spk::tell_user(kNoAudio);
  if (sound.library_missing()) spk::tell_user("speakertest: " + sound.error());
}

// Opens the audio device, standard error quiet meanwhile; says so when there is none.
bool open_audio(spk::DeviceTone& sound, unsigned volume, spk::QuietStderr& quiet) {
  sound.set_volume(volume);
  quiet.begin();
  bool audio = sound.open();
  quiet.end();
  if (!audio) tell_no_audio(sound);
  return audio;
}

// What the terminal is and how it is drawn on.
struct TerminalFacts {
  spk::TerminalEnvironment env = spk::TerminalEnvironment::from_process();
  spk::TerminfoFacts terminfo = spk::read_terminfo(env.term);
  bool plain = false;  // it cannot address cells: the show as lines of text
  std::vector<spk::Key> typed_ahead;
};

// Takes the terminal over: in raw mode where it can address cells, else in line mode.
TerminalFacts take_terminal(spk::TerminalSession& terminal) {
  TerminalFacts t;
  if (!terminal.has_display()) return t;
  // A terminal that terminfo knows to address cells is drawn at once; its answer to the
  // query, when it comes, only adds the kitty protocol. An unknown one is waited for: an
  // answer is what says it can address cells.
  if (spk::may_address_cells(t.env)) terminal.take_over(t.typed_ahead, !t.terminfo.cursor_addressing);
  t.plain = !spk::addresses_cells(t.env, t.terminfo, terminal.answered());
  if (t.plain) {
    terminal.take_over_lines();
    spk::tell_user("speakertest: this terminal (TERM=" + (t.env.term.empty() ? std::string("unset") : t.env.term) +
                   ") cannot place text on its screen; the show runs as plain text, and answers are typed as "
                   "lines: j or n, then Enter");
  }
  return t;
}

spk::GlyphEncoding glyphs_for(const TerminalFacts& t, const spk::TerminalSession& terminal) {
  std::function<bool(char32_t)> font;
  if (spk::is_linux_console(t.env.term)) font = spk::console_font_coverage(terminal.out_fd());
  return spk::GlyphEncoding::for_charset(spk::output_codeset(t.env), font);
}

// The terminal's cells as the display, given back with the terminal; a display of no
// terminal where there is none or it runs plain.
std::unique_ptr<spk::Display> make_display(spk::TerminalSession& terminal, const TerminalFacts& t,
                                           const spk::GlyphEncoding& glyphs, spk::TerminalDisplay*& cells) {
  cells = nullptr;
  if (!terminal.has_display() || t.plain) return std::make_unique<spk::Display>(80, 25);
  auto d = std::make_unique<spk::TerminalDisplay>(terminal, spk::colour_mode(t.env, t.terminfo), glyphs,
                                                  t.terminfo.erase_fills_colour);
  cells = d.get();
  terminal.attach_screen({[cells] { return cells->leave(); }, [cells] { cells->invalidate(); }});
  return d;
}

// After the show: what failed and why, on standard error.
void tell_what_failed(bool audio, const spk::DeviceTone& sound, const spk::HostConsole& console,
                      const spk::QuietStderr& quiet) {
  if (!audio)
    tell_no_audio(sound);
  else if (sound.too_slow())
    spk::tell_user(kServerTooSlow);
  else if (!sound.error().empty())
    spk::tell_user(kAudioLost);
  // The screen showed its German report; standard error says what failed and why, the
  // printer in one line never wrapped (it names a path).
  if (!console.printer_failure().empty())
    std::fprintf(stderr, "speakertest: %s\n", console.printer_failure().c_str());
  if (console.ended_without_cr()) spk::tell_user(kAnswersEndWithCr);
  std::string sanitizer_log = quiet.sanitizer_log();
  if (!sanitizer_log.empty()) std::fprintf(stderr, "speakertest: sanitizer reports are in %s\n", sanitizer_log.c_str());
}

// What the run needs and could not get before the terminal is taken over; nullptr when
// all is there.
const char* missing_for_the_run(spk::RealMachine& machine, const spk::SignalThread& signals,
                                const spk::TerminalKeyboard& keyboard) {
  if (!machine.requests().ready()) return "a descriptor to wake the show";
  if (!signals.running()) return "the descriptors and thread that read the signals";
  if (!keyboard.ready()) return "the descriptors and thread that read the keys";
  return nullptr;
}

int run_show(spk::StandardStreams& streams, unsigned volume) {
  spk::TerminalSession terminal(streams.display_fd(), streams.keyboard_fd());
  spk::QuietStderr quiet;

  // What the run needs, made before the terminal is taken over; the signals are served
  // from here on (a terminate during the audio device's opening too).
  spk::RealMachine machine;
  spk::SignalThread signals([&machine](spk::Request r, int sig) { machine.post(r, sig); },
                            spk::TerminalSession::give_back_now);
  spk::TerminalKeyboard keyboard(machine, terminal);
  if (const char* missing = missing_for_the_run(machine, signals, keyboard)) {
    spk::tell_user(std::string("speakertest: cannot start: ") + missing +
                   " could not be made (the process's limits on open files, threads or memory)");
    return kCannotStart;
  }

  // The audio device first, so that its absence is told before the screen is taken
  // over and stays in the scrollback above the show.
  spk::DeviceTone sound(machine);
  spk::SilentTone silent(machine);
  bool audio = open_audio(sound, volume, quiet);

  TerminalFacts facts = take_terminal(terminal);
  spk::GlyphEncoding glyphs = glyphs_for(facts, terminal);
  quiet.begin();

  spk::TerminalDisplay* terminal_display = nullptr;
  std::unique_ptr<spk::Display> display = make_display(terminal, facts, glyphs, terminal_display);
  keyboard.begin(facts.typed_ahead);
  std::unique_ptr<spk::HostConsole> console = facts.plain ? std::make_unique<spk::PlainConsole>(streams, glyphs)
                                                          : std::make_unique<spk::HostConsole>(streams);
  spk::ToneHardware& tone = audio ? static_cast<spk::ToneHardware&>(sound) : silent;
  machine.set_display(display.get());

  // Every way out: the audio device closed, the terminal given back, standard error again.
  auto give_back = [&] {
    sound.close();
    terminal.give_back();
    quiet.end();
  };
  bool host_key_pressed = false;
  // The signals' requests, served by the main thread in the machine's waits.
  terminal.set_wake_fd(machine.requests().wake_fd());
  auto serve = [&](unsigned requests) {
    if (requests & spk::kTerminate) {
      give_back();
      spk::SignalThread::end_by(machine.requests().terminating_signal());
    }
    if (requests & spk::kStop) {
      // The stop signal waits in the queue until a continue discards it.
      pid_t self = getpid();
      terminal.stop([self] { return !spk::SignalThread::stop_waits(self); });
      signals.stop_served();
    }
    if (requests & spk::kContinue) terminal.continued();
    if ((requests & spk::kResize) && terminal_display) terminal_display->invalidate();
    if (requests & spk::kBell) display->ring_bell();
    if (requests & spk::kKittyKeys) terminal.offer_kitty();
    // The host key ends the program through its end sequence, once.
    if ((requests & spk::kHostKey) && !host_key_pressed) {
      host_key_pressed = true;
      throw spk::HostKeyEnd{};
    }
  };
  machine.serve_requests_with(serve);
  // Also while redirected input or output is waited for (an answer that has not come).
  console->serve_requests_with(machine.requests().wake_fd(), [&] { serve(machine.requests().take()); });

  spk::Context ctx(machine, tone, *display, keyboard, *console);
  int code = spk::start_program(ctx, spk::run_test_show);

  keyboard.stop();
  if (facts.plain) static_cast<spk::PlainConsole&>(*console).leave_line();
  give_back();
  if (machine.requests().terminating_signal()) spk::SignalThread::end_by(machine.requests().terminating_signal());
  spk::timing::dump(std::getenv("SPEAKERTEST_TIMING_LOG"));
  tell_what_failed(audio, sound, *console, quiet);
  return code;
}

}  // namespace
