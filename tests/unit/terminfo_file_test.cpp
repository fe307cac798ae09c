// The entries read from the compiled terminfo files against what the terminfo library
// itself reads from them, for every entry on this system; and where entries are searched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/terminal/terminal_profile.h"

// Last: its header defines macros with common names.
#include <term.h>

namespace spk {
namespace {

TEST(TerminfoFile, EveryEntryAsTheTerminfoLibraryReadsIt) {
  int entries = 0;
  for (const char* dir : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
      // is_regular_file follows links, so links need their own test; skipping them leaves out
      // aliases of entries stored elsewhere.
      if (!file.is_regular_file() || file.is_symlink()) continue;
      std::string name = file.path().filename();
      int status = 0;
      // Given a status pointer, setupterm reports a failure instead of ending the program. An
      // entry the library will not set up leaves nothing to compare with.
      if (setupterm(name.c_str(), -1, &status) != 0 || status != 1) continue;
      int colours = tigetnum("colors");
      const char* cup = tigetstr("cup");
      bool bce = tigetflag("bce") > 0;
      // Frees the library's copy, so the capabilities are fetched before this and the copies do
      // not pile up over the walk.
      del_curterm(cur_term);
      TerminfoFacts facts = read_terminfo(name);
      ASSERT_TRUE(facts.found) << name;
      EXPECT_EQ(facts.colours, colours < 0 ? -1 : colours) << name;
      EXPECT_EQ(facts.cursor_addressing, cup != nullptr && cup != reinterpret_cast<const char*>(-1)) << name;
      EXPECT_EQ(facts.erase_fills_colour, bce) << name;
      ++entries;
    }
  }
  // Keeps the test from passing with nothing compared, as when neither directory exists.
  EXPECT_GT(entries, 10);
}

TEST(TerminfoFile, SearchedWhereTheEnvironmentSays) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("terminfo-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "o");
  for (const char* place : {"/lib/terminfo/x/xterm-256color", "/usr/share/terminfo/x/xterm-256color"})
    if (std::filesystem::exists(place)) {
      // The copy still carries its old names inside, so finding it shows that the lookup goes by
      // file name, in the directory of the first letter.
      std::filesystem::copy_file(place, dir / "o" / "own-terminal");
      break;
    }
  EXPECT_FALSE(read_terminfo("own-terminal").found);
  setenv("TERMINFO", dir.c_str(), 1);
  TerminfoFacts own = read_terminfo("own-terminal");
  unsetenv("TERMINFO");
  EXPECT_TRUE(own.found);
  EXPECT_EQ(own.colours, 256);
  // TERMINFO is unset by now, so the list has to lead to the entry: past a missing directory and
  // an empty part to the third.
  setenv("TERMINFO_DIRS", ("/nonexistent::" + dir.string()).c_str(), 1);
  EXPECT_TRUE(read_terminfo("own-terminal").found);
  EXPECT_TRUE(read_terminfo("xterm").found) << "an empty part of the list is the usual places";
  unsetenv("TERMINFO_DIRS");
  // A name is not a path.
  EXPECT_FALSE(read_terminfo("../x/xterm").found);
  EXPECT_FALSE(read_terminfo((dir / "o" / "own-terminal").string()).found);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace spk
