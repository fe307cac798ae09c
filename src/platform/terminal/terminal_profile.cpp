/*
 * Reads the process's environment and locale into one record, then decides from it whether cells
 * can be addressed, which colours to send and which character set to write. The deciding functions
 * keep no state and take the terminfo facts as arguments. The record is a snapshot, so later
 * environment changes do not reach it.
 */
#include "platform/terminal/terminal_profile.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace spk {
namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Terminals that speak nothing but UTF-8.
bool known_utf8_terminal(const TerminalEnvironment& env) {
  if (env.inside_tmux) return true;
  for (const char* t : {"xterm-kitty", "foot", "foot-extra", "alacritty", "wezterm", "contour", "xterm-ghostty"})
    if (env.term == t) return true;
  return false;
}

}  // namespace

TerminalEnvironment TerminalEnvironment::from_process() {
  TerminalEnvironment env;
  env.term = env_text("TERM");
  env.colorterm = env_text("COLORTERM");
  env.no_color = !env_text("NO_COLOR").empty();
  env.locale_unset = env_text("LC_ALL").empty() && env_text("LC_CTYPE").empty() && env_text("LANG").empty();
  env.inside_tmux = !env_text("TMUX").empty();
  // A locale object of its own leaves the process's global locale unchanged.
  if (locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    env.codeset = nl_langinfo_l(CODESET, l);
    freelocale(l);
  } else {
    env.codeset = "ANSI_X3.4-1968";  // a locale that is not installed: the C locale's
  }
  return env;
}

bool may_address_cells(const TerminalEnvironment& env) { return !env.term.empty() && env.term != "dumb"; }

bool addresses_cells(const TerminalEnvironment& env, const TerminfoFacts& facts, bool answered) {
  return may_address_cells(env) && (answered || facts.cursor_addressing);
}

// The order is the precedence: NO_COLOR beats COLORTERM, which beats terminfo. An entry with 256
// colours gives Ansi16, one without a count (-1) Mono.
ColourMode colour_mode(const TerminalEnvironment& env, const TerminfoFacts& facts) {
  if (env.no_color) return ColourMode::Mono;
  if (env.colorterm == "truecolor" || env.colorterm == "24bit") return ColourMode::TrueColor;
  if (!facts.found) return ColourMode::Ansi16;  // unknown to terminfo, yet it answered
  if (facts.colours >= 16) return ColourMode::Ansi16;
  if (facts.colours >= 8) return ColourMode::Ansi8;
  return ColourMode::Mono;
}

std::string output_codeset(const TerminalEnvironment& env) {
  if (env.locale_unset && known_utf8_terminal(env)) return "UTF-8";
  return env.codeset;
}

// Searching from position 0 matches prefixes only: "linux-16color" passes, "linuxvt" does not.
bool is_linux_console(const std::string& term) { return term == "linux" || term.rfind("linux-", 0) == 0; }

}  // namespace spk
