// speakertest's command line: what each argument list does, and what is refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

using spk::Action;

// The argument list leaves out the program name, so an empty one is a plain start. The volume is
// compared only for accepted rows; the 100 in a refused row is not checked.
struct Case {
  std::vector<std::string> args;
  const char* volume_env;  // SPEAKERTEST_VOLUME, null when unset
  Action action;
  unsigned volume;
  const char* complaint;  // a part of the one line, for a refused command line
};

// The rows fix which source of the volume wins. The option beats the environment: "--volume 70"
// with "30" in the environment gives 70, and with "loud" it still gives 70, so a bad environment
// value is refused only when the option is absent. An empty environment value counts as unset and
// gives 100.
TEST(CommandLine, EachArgumentList) {
  const Case cases[] = {
      {{}, nullptr, Action::Show, 100, ""},
      {{"--help"}, nullptr, Action::Help, 100, ""},
      {{"-h"}, nullptr, Action::Help, 100, ""},
      {{"--version"}, nullptr, Action::Version, 100, ""},
      {{"--audio-check"}, nullptr, Action::AudioCheck, 100, ""},
      {{"--volume", "50"}, nullptr, Action::Show, 50, ""},
      {{"--volume=0"}, nullptr, Action::Show, 0, ""},
      {{"--volume", "100"}, nullptr, Action::Show, 100, ""},
      {{}, "30", Action::Show, 30, ""},
      {{}, "", Action::Show, 100, ""},
      {{"--volume", "70"}, "30", Action::Show, 70, ""},
      {{"--volume", "70"}, "loud", Action::Show, 70, ""},
      {{"--bogus"}, nullptr, Action::BadUsage, 100, "unknown option '--bogus'"},
      {{"-v"}, nullptr, Action::BadUsage, 100, "unknown option '-v'"},
      {{"--audio-check=x"}, nullptr, Action::BadUsage, 100, "unknown option '--audio-check=x'"},
      {{"help"}, nullptr, Action::BadUsage, 100, "unexpected argument 'help'"},
      {{"--volume"}, nullptr, Action::BadUsage, 100, "--volume needs a value"},
      {{"--volume", "101"}, nullptr, Action::BadUsage, 100, "--volume: '101' is not"},
      {{"--volume", "-1"}, nullptr, Action::BadUsage, 100, "--volume: '-1' is not"},
      {{"--volume", "50%"}, nullptr, Action::BadUsage, 100, "--volume: '50%' is not"},
      {{"--volume", "0050"}, nullptr, Action::BadUsage, 100, "--volume: '0050' is not"},
      {{"--volume="}, nullptr, Action::BadUsage, 100, "--volume: '' is not"},
      {{}, "loud", Action::BadUsage, 100, "SPEAKERTEST_VOLUME: 'loud' is not"},
      {{"--help", "--version"}, nullptr, Action::BadUsage, 100, "only one of"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    spk::CommandLine line = spk::parse_command_line(c.args, c.volume_env);
    EXPECT_EQ(line.action, c.action) << shown;
    if (c.action != Action::BadUsage) {
      EXPECT_EQ(line.volume, c.volume) << shown;
    }
    // An empty expected part is found at position 0 of any string, so this binds only the refused
    // rows. It looks for a part, which leaves the rest of the wording free to change.
    EXPECT_NE(line.complaint.find(c.complaint), std::string::npos) << shown << ": " << line.complaint;
    // This holds for accepted rows too: whatever the complaint says, it has no line break.
    EXPECT_EQ(line.complaint.find('\n'), std::string::npos) << shown;
  }
}

TEST(CommandLine, HelpNamesWhatAUserNeeds) {
  std::string help = spk::help_text();
  for (const char* part : {"Ctrl+F9", "j or n", "Enter (CR)", "48 s", "106 s", "SPEAKERTEST_PRINTER",
                           "SPEAKERTEST_VOLUME", "SPEAKERTEST_AUDIO", "--volume PERCENT", "exit status", "man speakertest"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  // It fits a terminal of 80 columns.
  std::istringstream lines(help);
  // getline drops the line end, so 79 counts the bytes of the text alone and leaves the last
  // column free.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
