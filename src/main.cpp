// speakertest: the show on the real machine (this terminal, the computer's audio output).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/program.h"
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

constexpr const char* kNoAudio = "speakertest: no audio output found (no sound server or device); the show runs silently";
// The stacks, whatever the process's stack limit: the audio libraries crash on 64 KiB.
// The program runs on a thread of its own with the usual 8 MiB; every other thread gets
// at least 1 MiB.
constexpr size_t kProgramStack = size_t{8} << 20;
constexpr size_t kThreadStack = size_t{1} << 20;
// The exit code when the run cannot start (the show's own ways out all end with 0).
constexpr int kCannotStart = 1;
constexpr const char* kAudioLost = "speakertest: the audio output stopped during the show; the rest ran silently";

void print_usage() {
  std::printf("usage: speakertest [--audio-check]\n"
              "  A mock test of the PC speaker: tone sweeps and melodies on the audio output,\n"
              "  an 80 x 25 colour screen in this terminal, two yes/no questions (j/n).\n"
              "  --audio-check             open the audio device, say what was granted, and end\n"
              "  SPEAKERTEST_PRINTER=FILE  the printer stream for the print echo, switched on and off\n"
              "                            with Ctrl+PrtSc (kitty keyboard protocol) or Ctrl+Alt+P\n"
              "  SPEAKERTEST_AUDIO=sdl     the sound through SDL's audio layer, not straight to a\n"
              "                            PulseAudio (or PipeWire) server\n");
}

// Opens the audio device and says what it granted; 0 when there is one.
int audio_check() {
  spk::RealMachine machine;
  spk::DeviceTone sound(machine);
  spk::QuietStderr quiet;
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
int run_show(spk::StandardStreams& streams);

}  // namespace

int main(int argc, char** argv) {
  spk::StandardStreams streams;  // first: nothing may open a file before it
  spk::ensure_thread_stacks(kThreadStack);
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--audio-check") == 0) return spk::run_on_stack(kProgramStack, audio_check);
  spk::SignalThread::block_signals();  // before any thread starts, the program's own included
  return spk::run_on_stack(kProgramStack, [&streams] { return run_show(streams); });
}

namespace {

int run_show(spk::StandardStreams& streams) {
  spk::TerminalSession terminal(streams.display_fd(), streams.keyboard_fd());
  spk::QuietStderr quiet;

  // What the run needs, made before the terminal is taken over; the signals are served
  // from here on (a terminate during the audio device's opening too).
  spk::RealMachine machine;
  spk::SignalThread signals([&machine](spk::Request r, int sig) { machine.post(r, sig); },
                            spk::TerminalSession::give_back_now);
  spk::TerminalKeyboard keyboard(machine, terminal);
  if (const char* missing = !machine.requests().ready() ? "a descriptor to wake the show"
                            : !signals.running()        ? "the descriptors and thread that read the signals"
                            : !keyboard.ready()         ? "the descriptors and thread that read the keys"
                                                        : nullptr) {
    spk::tell_user(std::string("speakertest: cannot start: ") + missing +
                   " could not be made (the process's limits on open files, threads or memory)");
    return kCannotStart;
  }

  // The audio device first, so that its absence is told before the screen is taken
  // over and stays in the scrollback above the show.
  spk::DeviceTone sound(machine);
  spk::SilentTone silent(machine);
  quiet.begin();
  bool audio = sound.open();
  quiet.end();
  if (!audio) spk::tell_user(kNoAudio);

  spk::TerminalEnvironment env = spk::TerminalEnvironment::from_process();
  spk::TerminfoFacts terminfo = spk::read_terminfo(env.term);
  std::vector<spk::Key> typed_ahead;
  bool plain = false;
  if (terminal.has_display()) {
    if (spk::may_address_cells(env)) terminal.take_over(typed_ahead);
    plain = !spk::addresses_cells(env, terminfo, terminal.answered());
    if (plain) {
      terminal.take_over_lines();
      spk::tell_user("speakertest: this terminal (TERM=" + (env.term.empty() ? std::string("unset") : env.term) +
                     ") cannot place text on its screen; the show runs as plain text, and answers are typed as "
                     "lines: j or n, then Enter");
    }
  }
  std::function<bool(char32_t)> font;
  if (spk::is_linux_console(env.term)) font = spk::console_font_coverage(terminal.out_fd());
  spk::GlyphEncoding glyphs = spk::GlyphEncoding::for_charset(spk::output_codeset(env), font);
  quiet.begin();

  std::unique_ptr<spk::Display> display;
  spk::TerminalDisplay* terminal_display = nullptr;
  if (terminal.has_display() && !plain) {
    auto d = std::make_unique<spk::TerminalDisplay>(terminal, spk::colour_mode(env, terminfo), glyphs,
                                                      terminfo.erase_fills_colour);
    terminal_display = d.get();
    terminal.attach_screen({[terminal_display] { return terminal_display->leave(); },
                            [terminal_display] { terminal_display->invalidate(); }});
    display = std::move(d);
  } else {
    display = std::make_unique<spk::Display>(80, 25);
  }
  keyboard.begin(typed_ahead);
  std::unique_ptr<spk::HostConsole> console =
      plain ? std::make_unique<spk::PlainConsole>(streams, glyphs) : std::make_unique<spk::HostConsole>(streams);
  spk::ToneHardware& tone = audio ? static_cast<spk::ToneHardware&>(sound) : silent;
  machine.set_display(display.get());

  // Every way out: the audio device closed, the terminal given back, standard error again.
  auto give_back = [&] {
    sound.close();
    terminal.give_back();
    quiet.end();
  };
  // The signals' requests, served by the main thread in the machine's waits.
  terminal.set_wake_fd(machine.requests().wake_fd());
  auto serve = [&](unsigned requests) {
    if (requests & spk::kTerminate) {
      give_back();
      spk::SignalThread::end_by(machine.requests().terminating_signal());
    }
    if (requests & spk::kStop)
      terminal.stop([&] { return signals.continued([&] { return machine.requests().waiting(spk::kContinue); }); });
    if (requests & spk::kContinue) terminal.continued();
    if ((requests & spk::kResize) && terminal_display) terminal_display->invalidate();
    if (requests & spk::kBell) display->ring_bell();
  };
  machine.serve_requests_with(serve);
  // Also while redirected input or output is waited for (an answer that has not come).
  console->serve_requests_with(machine.requests().wake_fd(), [&] { serve(machine.requests().take()); });

  spk::Context ctx(machine, tone, *display, keyboard, *console);
  int code = spk::start_program(ctx, spk::run_test_show);

  keyboard.stop();
  give_back();
  if (machine.requests().terminating_signal()) spk::SignalThread::end_by(machine.requests().terminating_signal());
  spk::timing::dump(std::getenv("SPEAKERTEST_TIMING_LOG"));
  if (!audio)
    spk::tell_user(kNoAudio);
  else if (!sound.error().empty())
    spk::tell_user(kAudioLost);
  std::string sanitizer_log = quiet.sanitizer_log();
  if (!sanitizer_log.empty()) std::fprintf(stderr, "speakertest: sanitizer reports are in %s\n", sanitizer_log.c_str());
  return code;
}

}  // namespace
