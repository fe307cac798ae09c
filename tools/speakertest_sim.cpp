// speakertest-sim: runs the show, or single services, on the simulated machine.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_read.h"
#include "command_line.h"
#include "core/break_poll.h"
#include "core/numeric.h"
#include "frame/keyboard_handlers.h"
#include "frame/program.h"
#include "key_script.h"
#include "rig/sim_rig.h"
#include "screen/number_text.h"
#include "script/show.h"
#include "sound/music_player.h"
#include "sound/tone_output.h"
#include "synth/square_synth.h"
#include "synth/volume.h"
#include "synth/wav_writer.h"

namespace {

// The limits and defaults quoted here are set elsewhere: 16 MiB by kMaxInputBytes, the day of
// 86400 seconds by the key script, 48 kHz and noon by WavOptions and ShowOptions. A change to one
// has to be made in both places.
const char* kUsage = R"(usage:
  speakertest-sim [--answer TEXT]... [--keys FILE] [--trace] [--time HH:MM:SS[.hh]]
                  [--stdin FILE] [--stdout FILE]
      runs the show. Each --answer is one typed line (its bytes, then Enter), typed a
      key at a time whenever the line editor waits with no key pending; every key wait
      and the key prompt get a key (Space) when they begin. With no answer left a
      waiting line editor ends the run with an error.
  speakertest-sim --music STRING...   plays the strings one after the other from the
      start state and prints each queued entry: entry <kind> <periods> <divisor>, or
      error <n> and stops.
  speakertest-sim --tone HZ TICKS...  plays the tones one after the other, as the show
      plays a sweep's tones (each frequency rounded, each duration in ticks).
  speakertest-sim --number HEX...     prints the number text of each 32-bit pattern.
  speakertest-sim --help | --version

options:
  --wav FILE     render the sound into a mono WAV file of 32-bit float samples at
                 the rate the program asks the audio device for, 48 kHz (give it
                 before --music or --tone)
  --wav-16       the WAV file's samples 16-bit instead
  --rate HZ      the WAV file's sample rate instead
  --volume PERCENT  the WAV file's sound at PERCENT of full scale, 0 to 100 (default
                 100), as speakertest --volume plays it
  --trace        print the trace: <cycles> clock on|off, speaker on|off, tone <d>,
                 key <name>, bell, frame (then 25 rows), exit <code>
  --time T       the time of day at start (default 12:00:00.00)
  --stdin FILE   standard input redirected from FILE (at most 16 MiB)
  --stdout FILE  standard output redirected into FILE
  --keys FILE    a timed key script instead of typed answers (at most 16 MiB): one event a line,
                 "<seconds> <key>" or "@<cycles> <key>" (seconds from 0 to 86400),
                 then an optional comment from '#'; a line starting with '#' is a
                 comment. Keys: a single character, #<code> (1 to 255), Enter, Esc, Tab,
                 Backspace, Space, Ctrl+Backspace, Ctrl+Enter, Ctrl+<letter>, Left,
                 Right, Up, Down, Home, End, PgUp, PgDn, Ins, Del, F1 to F12 (each
                 with Shift+, Ctrl+, Alt+ prefixes), Shift+Tab, Ctrl+2, Alt+<letter>,
                 lone Shift, Ctrl, Alt, CapsLock, NumLock, ScrollLock, KeyDown (any
                 other key that types nothing), Release (an ordinary key goes up),
                 "Release <key>" (that key goes up), Pause, Ctrl+PrtSc, Ctrl+Break;
                 "text:<chars>" types each character (up to " #" or the end of the
                 line).
                 With --keys, key waits get no automatic key.
)";

// Bounds each --tone value; the program's own range checks act inside it.
constexpr double kToneValueLimit = 1e6;

// A one-line complaint about the command line; exit status 2.
[[noreturn]] void bad_usage(const std::string& what) {
  std::cerr << "speakertest-sim: " << what << " (see speakertest-sim --help)\n";
  std::exit(2);
}

// Accepts one or two digits for each of hours, minutes and seconds, but hundredths need exactly
// two, so "12:34:56.5" is refused and "12:34:56.50" gives 4529650. hundredths is written only on
// success.
bool parse_time(const std::string& t, uint32_t& hundredths) {
  int h = 0, m = 0, s = 0, hh = 0, end = 0;
  bool ok = std::sscanf(t.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &end) == 3;
  if (ok && t[end] == '.') {
    int at = end;
    // The %n here counts from the dot, so 3 means the dot and two characters; adding at turns end
    // back into an offset in the whole text.
    ok = std::sscanf(t.c_str() + at, ".%2d%n", &hh, &end) == 1 && end == 3;
    end += at;
  }
  // sscanf skips blanks and takes signs, so ". 5" would pass as three characters; the search for
  // them refuses it. The length test refuses trailing text.
  if (!ok || static_cast<size_t>(end) != t.size() || t.find_first_of(" +-") != std::string::npos) return false;
  if (h > 23 || m > 59 || s > 59 || hh > 99) return false;
  hundredths = static_cast<uint32_t>(((h * 60 + m) * 60 + s) * 100 + hh);
  return true;
}

bool load_keys(spk::SimRig& rig, const std::string& path) {
  std::string text;
  if (spk::ReadOutcome r = spk::read_bounded(path, spk::kMaxInputBytes, text); !r.ok()) {
    std::cerr << "speakertest-sim: " << spk::read_complaint(r, path, spk::kMaxInputBytes) << "\n";
    return false;
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::vector<spk::ScriptedKey> keys;
  while (std::getline(in, line)) {
    ++number;
    if (std::string error = spk::parse_key_line(line, keys); !error.empty()) {
      std::cerr << "speakertest-sim: " << path << ":" << number << ": " << error << "\n";
      return false;
    }
  }
  // Scheduling waits until each line has parsed, so a script with an error puts nothing on the
  // keyboard.
  for (const auto& k : keys) rig.keyboard.schedule(k.cycle, k.event);
  return true;
}

struct WavOptions {
  std::string path;
  unsigned rate = 48000;
  spk::WavFormat format = spk::WavFormat::Float32;
  float gain = 1.0f;
};

// Renders what the speaker did through the synthesiser into a WAV file, written as it
// is rendered.
bool render_wav(spk::SimRig& rig, const WavOptions& wav) {
  // Rendering goes on for a tenth of a second (119318 cycles) after the machine's present time, so
  // this must run after the sound has been played.
  uint64_t end = rig.machine.now_cycles() + spk::kTimerHz / 10;
  spk::WavWriter file;
  // The number of samples is given before the first one is rendered. It comes from the same end
  // and rate as the rendering below, and the two must stay in step.
  bool opened = file.open(wav.path, wav.rate, wav.format, spk::samples_until(end, wav.rate));
  std::vector<float> scaled;
  if (opened)
    spk::render_tone_events(rig.tone.events(), wav.rate, end, [&](const float* samples, size_t n) {
      scaled.assign(samples, samples + n);
      spk::apply_gain(scaled.data(), n, wav.gain);
      file.write(scaled.data(), n);
    });
  // close is called even when open failed, and its result alone decides whether the file counts as
  // written.
  if (!file.close()) {
    std::cerr << "speakertest-sim: cannot write " << wav.path << "\n";
    // What was written of it is no WAV file; a device (/dev/full) is not ours to remove.
    struct stat st;
    if (file.created() && ::stat(wav.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(wav.path.c_str());
    return false;
  }
  return true;
}

int run_numbers(int argc, char** argv, int i) {
  // Each argument is checked before the first is printed, so a bad one at the end leaves no
  // partial output.
  for (int j = i; j < argc; ++j) {
    std::string hex = argv[j];
    if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      bad_usage("--number: '" + hex + "' is not a 32-bit pattern of 1 to 8 hex digits");
  }
  for (; i < argc; ++i) {
    // Eight hex digits at most fit 32 bits. Copying the bytes keeps the pattern as it is: 3F800000
    // becomes 1.0, where a cast would give 1065353216.
    uint32_t bits = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16));
    float f;
    std::memcpy(&f, &bits, 4);
    std::cout << spk::format_single(f) << "\n";
  }
  return 0;
}

int run_music(spk::SimRig& rig, const std::vector<std::string>& strings, bool trace, const WavOptions& wav) {
  spk::Context& ctx = rig.ctx;
  ctx.queue_observer = [](const spk::ToneEntry& e) {
    std::cout << "entry " << int(e.kind) << ' ' << e.periods << ' ' << e.divisor << "\n";
  };
  int status = 0;
  try {
    spk::reset_sound(ctx);
    spk::install_keyboard_handlers(ctx);
    for (const auto& s : strings) spk::play_music(ctx, s);
    // Playback can go on in simulated time after the last string is queued. Without this wait the
    // clock could stop short, and render_wav, which goes by it, would cut the sound off.
    rig.machine.wait_until([&] { return !ctx.sound.playback_active; });
  } catch (const spk::RunTimeError& e) {
    // A run-time error is a result of this mode, not a failure of the tool: it stops the remaining
    // strings, but the trace and the WAV file still follow and the exit status stays 0.
    std::cout << "error " << e.code << "\n";
    status = 0;
  }
  spk::shutdown_sound(ctx);
  if (trace) rig.trace.write(std::cout);
  if (!wav.path.empty() && !render_wav(rig, wav)) return 2;
  return status;
}

// Plays each tone through play_tone, as a sweep does.
int run_tones(spk::SimRig& rig, int argc, char** argv, int i, bool trace, const WavOptions& wav) {
  spk::Context& ctx = rig.ctx;
  // An odd count or none at all is refused here, so the playing loop finds a duration for each
  // frequency.
  if ((argc - i) % 2 != 0 || i == argc) bad_usage("--tone takes pairs of HZ TICKS");
  std::vector<double> values;
  for (int k = i; k < argc; ++k) {
    char* end = nullptr;
    double v = std::strtod(argv[k], &end);
    // The first test is for an empty argument, where strtod reads nothing and *end is 0 as well.
    // NaN has to be named since it compares false with the limit below; infinities are caught
    // there.
    if (*argv[k] == 0 || *end != 0 || std::isnan(v)) bad_usage(std::string("--tone: '") + argv[k] + "' is not a number");
    if (std::fabs(v) > kToneValueLimit)
      bad_usage(std::string("--tone: '") + argv[k] + "' is out of range (-1000000 to 1000000)");
    values.push_back(v);
  }
  int status = 0;
  try {
    spk::reset_sound(ctx);
    spk::install_keyboard_handlers(ctx);
    // "440.4 50" plays 440 for 50 ticks. round_to_int16 is called inside the try, so a
    // RunTimeError from it would be printed like one from play_tone.
    for (size_t k = 0; k + 1 < values.size(); k += 2)
      spk::play_tone(ctx, spk::round_to_int16(values[k]), static_cast<float>(values[k + 1]));
    rig.machine.wait_until([&] { return !ctx.sound.playback_active; });
  } catch (const spk::RunTimeError& e) {
    std::cout << "error " << e.code << "\n";
  }
  spk::shutdown_sound(ctx);
  if (trace) rig.trace.write(std::cout);
  if (!wav.path.empty() && !render_wav(rig, wav)) return 2;
  return status;
}

// What the show runs with.
struct ShowOptions {
  std::vector<std::string> answers;
  std::string keys_file, stdin_file, stdout_file;
  WavOptions wav;
  bool trace = false;
  // Noon in hundredths of a second: 4320000.
  uint32_t start_time = 12 * 360000;
};

// Runs the show on the simulated machine; the show's exit code, 2 when a file cannot be
// read or written, 3 when a wait nothing can end stops it.
int run_show(const ShowOptions& o) {
  spk::SimRig rig;
  rig.machine.set_start_time_of_day(o.start_time);
  if (o.trace) rig.trace.echo_to(&std::cout);
  for (const auto& a : o.answers) rig.keyboard.add_answer(a);
  // Answers are queued either way; only the automatic keys give way to a script.
  if (!o.keys_file.empty()) {
    if (!load_keys(rig, o.keys_file)) return 2;
  } else {
    rig.keyboard.set_auto_keys(true);
  }
  if (!o.stdin_file.empty()) {
    std::string bytes;
    if (spk::ReadOutcome r = spk::read_bounded(o.stdin_file, spk::kMaxInputBytes, bytes); !r.ok()) {
      std::cerr << "speakertest-sim: " << spk::read_complaint(r, o.stdin_file, spk::kMaxInputBytes) << "\n";
      return 2;
    }
    rig.console.redirect_input(bytes);
  }
  if (!o.stdout_file.empty()) rig.console.redirect_output();

  int code;
  try {
    code = spk::start_program(rig.ctx, spk::run_test_show);
  } catch (const spk::SimStuck& e) {
    std::cerr << "speakertest-sim: " << e.what() << "\n";
    // A stuck run ends here: neither the redirected output nor the WAV file is written.
    rig.trace.add(rig.machine.now_cycles(), "stuck");
    return 3;
  }
  rig.display.present();
  rig.trace.add(rig.machine.now_cycles(), "exit " + std::to_string(code));
  // When tracing, the exit entry goes out through the echo set up above; otherwise this line
  // reports the time and the code.
  if (!o.trace) std::cout << rig.machine.now_cycles() << " exit " << code << "\n";
  // The console's output was held in the rig during the run and reaches the file only here.
  if (!o.stdout_file.empty()) {
    std::ofstream out(o.stdout_file, std::ios::binary);
    out << rig.console.output();
    if (!out) {
      std::cerr << "speakertest-sim: cannot write " << o.stdout_file << "\n";
      return 2;
    }
  }
  if (!o.wav.path.empty() && !render_wav(rig, o.wav)) return 2;
  return code;
}

}  // namespace

// Options are taken from left to right. --number, --music and --tone swallow the rest of the
// command line and return at once, so for music and tones --trace, --wav, --rate or --volume must
// stand before them; "--music A --wav x" would play "--wav" as a string. The show runs only when
// none of these modes is met.
int main(int argc, char** argv) {
  ShowOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // read it as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) bad_usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << spk::version_text("speakertest-sim");
      return 0;
    } else if (a == "--volume") {
      std::string v = value();
      std::optional<unsigned> percent = spk::parse_percent(v);
      if (!percent) bad_usage("--volume: '" + v + "' is not 0 to 100");
      o.wav.gain = spk::volume_gain(*percent);
    } else if (a == "--number") {
      return run_numbers(argc, argv, i + 1);
    } else if (a == "--music") {
      spk::SimRig rig;
      std::vector<std::string> strings(argv + i + 1, argv + argc);
      return run_music(rig, strings, o.trace, o.wav);
    } else if (a == "--tone") {
      spk::SimRig rig;
      return run_tones(rig, argc, argv, i + 1, o.trace, o.wav);
    } else if (a == "--wav") {
      o.wav.path = value();
    } else if (a == "--wav-16") {
      o.wav.format = spk::WavFormat::Pcm16;
    } else if (a == "--rate") {
      std::string r = value();
      char* end = nullptr;
      long hz = std::strtol(r.c_str(), &end, 10);
      // Trailing text such as "48k" leaves *end nonzero, and a number too large for long is
      // clamped by strtol and fails the range.
      if (r.empty() || *end != 0 || hz < 8000 || hz > 384000) bad_usage("--rate: '" + r + "' is not 8000 to 384000");
      o.wav.rate = static_cast<unsigned>(hz);
    } else if (a == "--answer") {
      o.answers.push_back(value());
    } else if (a == "--keys") {
      o.keys_file = value();
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--time") {
      std::string t = value();
      if (!parse_time(t, o.start_time)) bad_usage("--time: '" + t + "' is not HH:MM:SS or HH:MM:SS.hh");
    } else if (a == "--stdin") {
      o.stdin_file = value();
    } else if (a == "--stdout") {
      o.stdout_file = value();
    } else {
      bad_usage("unknown option '" + a + "'");
    }
  }

  return run_show(o);
}
