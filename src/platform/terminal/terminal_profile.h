// What the terminal can do, from its name (TERM), its terminfo entry, the colour
// conventions of the environment (COLORTERM, NO_COLOR), the locale, and whether it
// answered the start-up query.
#pragma once

#include <string>

namespace spk {

// How the 16 text-mode colours reach the terminal.
enum class ColourMode {
  Mono,       // no colours: bright as bold, a coloured background as reverse video
  Ansi8,      // 8 colours, the bright foregrounds as bold (the Linux console's 16)
  Ansi16,     // the 16 ANSI colours
  TrueColor,  // the exact RGB of the text-mode palette
};

struct TerminfoFacts {
  bool found = false;
  int colours = -1;               // terminfo "colors", -1 when absent
  bool cursor_addressing = false;  // terminfo "cup"
  bool erase_fills_colour = false;  // terminfo "bce": erasing fills with the current background
};

// The terminfo entry of a terminal name (found false when there is none).
TerminfoFacts read_terminfo(const std::string& term);

struct TerminalEnvironment {
  std::string term;       // TERM
  std::string colorterm;  // COLORTERM
  bool no_color = false;  // NO_COLOR set and not empty
  // The locale's character set (nl_langinfo(CODESET)) and whether none of LC_ALL,
  // LC_CTYPE and LANG is set.
  std::string codeset;
  bool locale_unset = false;
  bool inside_tmux = false;  // TMUX set: tmux speaks UTF-8 to its panes

  static TerminalEnvironment from_process();
};

// A terminal that cannot address cells gets the show as plain text. Whether to ask it
// at all: TERM unset or "dumb" names no such terminal.
bool may_address_cells(const TerminalEnvironment& env);
// After the query: it answered, or its terminfo entry has cursor addressing.
bool addresses_cells(const TerminalEnvironment& env, const TerminfoFacts& facts, bool answered);

ColourMode colour_mode(const TerminalEnvironment& env, const TerminfoFacts& facts);

// The character set to write: the locale's; UTF-8 where the locale is unset and the
// terminal is known to speak UTF-8.
std::string output_codeset(const TerminalEnvironment& env);

// TERM names the Linux console.
bool is_linux_console(const std::string& term);

}  // namespace spk
