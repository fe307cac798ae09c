// speakertest's command line: the options, the volume (also from SPEAKERTEST_VOLUME),
// and the texts of --help and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spk {

// The exit status of a command line that is refused, as with any Unix tool.
inline constexpr int kExitBadUsage = 2;
// The sound at full scale, as the speaker sounds it.
inline constexpr unsigned kFullVolume = 100;

enum class Action { Show, Help, Version, AudioCheck, BadUsage };

struct CommandLine {
  Action action = Action::Show;
  unsigned volume = kFullVolume;  // percent of full scale
  std::string complaint;          // BadUsage: what is wrong, in one line
};

// A volume in percent: the digits of a whole number from 0 to 100, nothing else.
std::optional<unsigned> parse_percent(std::string_view text);

// The arguments after the program's name; `volume_env` is SPEAKERTEST_VOLUME's value
// (null when unset), which --volume overrides.
CommandLine parse_command_line(const std::vector<std::string>& args, const char* volume_env);

// "speakertest 0.1"
std::string version_text(std::string_view program);
// What --help prints.
std::string help_text();

}  // namespace spk
