/*
 * Turns the arguments and one environment value into a single CommandLine record, and supplies the
 * help and version texts. Arguments are read from left to right, and the first one that is refused
 * ends the reading with a one-line complaint in the record. Nothing is printed and the process is
 * not ended here: the caller acts on the record. The volume stays text until the arguments are all
 * read, and only then is it checked.
 */
#include "command_line.h"

#include "spk_version.h"

namespace spk {
namespace {

// Both spellings rest on this text: the separate form compares with it, and the "=" form takes its
// length to find the value.
constexpr std::string_view kVolumeOption = "--volume";

// Printed as it stands, line breaks included. The range and the default volume are written out by
// hand, so a change of kFullVolume has to be made here too.
const char* const kHelp = R"(usage: speakertest [--volume PERCENT]
       speakertest --audio-check | --help | --version

A mock test of the PC speaker: tone sweeps and melodies on the audio output, an
80 x 25 colour screen in this terminal, then a connection fault and two yes/no
questions. The show lasts about 48 s (answer n) to 106 s (answer j twice), plus
the time taken to answer and to press a key after each report.

Answers: j or n (lower case), then Enter. An answer ends with Enter (CR); piped
answers need CR too: printf 'n\r\n' | speakertest

options:
  --volume PERCENT   the sound at PERCENT of full scale, 0 to 100 (default 100)
  --audio-check      open the audio output, say what it granted, and end
  --help             this text
  --version          the version

keys:
  Ctrl+F9             ends the program at once (the host key, not the show's)
  Ctrl+C, Ctrl+Break  while an answer is typed: interrupts the program
  Pause               holds the program at its next wait; the next key goes on
                      (terminals with the kitty keyboard protocol)
  Ctrl+PrtSc, Ctrl+Alt+P
                      the echo of the screen text to SPEAKERTEST_PRINTER,
                      on and off
  Ctrl+T              the key line on row 25, on and off (at a question)
  The line editor: Left, Right, Home, End, Ctrl+Left, Ctrl+Right, Ins, Del,
  Backspace, Tab, Esc, Ctrl+E.

environment:
  SPEAKERTEST_VOLUME=PERCENT  as --volume (which wins over it)
  SPEAKERTEST_PRINTER=FILE    the file, FIFO or device of the printer echo
  SPEAKERTEST_AUDIO=sdl       the sound through SDL's audio layer, not straight
                              to a PulseAudio (or PipeWire) server
  SDL_AUDIODRIVER=DRIVER      an SDL driver other than pulseaudio: SDL's too
  NO_COLOR                    no colours
  COLORTERM=truecolor         the exact colours of the PC palette
  TERM                        unset or dumb: the show as plain lines of text

exit status:
  0  every way out of the show: its end, an interruption, an error report,
     Ctrl+F9
  1  --audio-check found no audio output; or the run could not be set up
     (too few descriptors, no thread, no memory: one line says which)
  2  a command line, SPEAKERTEST_VOLUME or SPEAKERTEST_AUDIO that is refused
  A signal that ends the program ends it as that signal (128 + its number).

The manual: man speakertest
)";

}  // namespace

std::optional<unsigned> parse_percent(std::string_view text) {
  // Three characters at most keep the sum below 1000, so it can't overflow. Leading zeros count as
  // characters: "075" gives 75, but "0100" is refused.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "42": 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42.
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > kFullVolume) return std::nullopt;
  return value;
}

CommandLine parse_command_line(const std::vector<std::string>& args, const char* volume_env) {
  CommandLine line;
  // Replaces an action that an earlier argument chose, and returns a copy of the record with the
  // volume still at its default.
  auto refuse = [&line](const std::string& complaint) {
    line.action = Action::BadUsage;
    line.complaint = complaint;
    return line;
  };
  // A later value replaces an earlier one unchecked, so a bad SPEAKERTEST_VOLUME does no harm when
  // --volume 50 follows.
  std::optional<std::string> volume;
  std::string volume_from = "SPEAKERTEST_VOLUME";
  if (volume_env && *volume_env) volume = volume_env;  // set but empty: as unset
  bool seen_action = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Show here means that the argument names no action.
    Action action = Action::Show;
    if (a == "--help" || a == "-h") action = Action::Help;
    else if (a == "--version") action = Action::Version;
    else if (a == "--audio-check") action = Action::AudioCheck;
    if (action != Action::Show) {
      // The same option twice is refused as well.
      if (seen_action) return refuse("only one of --help, --version and --audio-check: '" + a + "'");
      seen_action = true;
      line.action = action;
    } else if (a == kVolumeOption) {
      if (i + 1 == args.size()) return refuse("--volume needs a value (PERCENT, 0 to 100)");
      // The next argument is taken whatever it looks like: in "--volume --help" the value is
      // "--help", refused below as no percentage.
      volume = args[++i];
      volume_from = "--volume";
    } else if (a.rfind(std::string(kVolumeOption) + "=", 0) == 0) {
      // "--volume=30" gives "30". "--volume=" gives an empty text, which is refused, unlike an
      // empty environment value.
      volume = a.substr(kVolumeOption.size() + 1);
      volume_from = "--volume";
    } else if (!a.empty() && a[0] == '-') {
      return refuse("unknown option '" + a + "'");
    } else {
      return refuse("unexpected argument '" + a + "'");
    }
  }
  // Checked for the other actions too: "--help --volume 200" ends as BadUsage.
  if (volume) {
    std::optional<unsigned> percent = parse_percent(*volume);
    if (!percent) return refuse(volume_from + ": '" + *volume + "' is not 0 to 100");
    line.volume = *percent;
  }
  return line;
}

std::string version_text(std::string_view program) { return std::string(program) + " " + kSpkVersion + "\n"; }

std::string help_text() { return kHelp; }

}  // namespace spk
