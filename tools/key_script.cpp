/*
 * Turns one script line into events stamped with a timer cycle. parse_key_line cuts the line at
 * blanks, has parse_time convert the first word, and then reads the rest as text to type or as a
 * single key for parse_key_event. Problems travel back as returned sentences, an empty string
 * meaning success. Events are appended only once the whole line has been accepted, so a refused
 * line leaves the list as it was.
 */
#include "key_script.h"

#include <cmath>
#include <cstdlib>

#include "platform/machine.h"

namespace spk {
namespace {

// Keys after a day of the show are no use; the bound keeps the cycle count in range.
constexpr double kLatestSecond = 86400;

// A complaint quotes this much of the offending text at most (a line may be megabytes).
constexpr size_t kQuotedBytes = 80;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string quoted(const std::string& text) {
  if (text.size() <= kQuotedBytes) return "'" + text + "'";
  return "'" + text.substr(0, kQuotedBytes) + "'... (" + std::to_string(text.size()) + " bytes)";
}

std::string parse_time(const std::string& when, uint64_t& cycle) {
  if (when[0] == '@') {
    std::string digits = when.substr(1);
    // Fifteen digits at most fit easily in 64 bits, so stoull cannot throw for overflow before the
    // day limit is tested.
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos)
      return quoted(when) + " is not @<cycles> (a count of timer cycles)";
    cycle = std::stoull(digits);
    if (cycle > static_cast<uint64_t>(kLatestSecond) * kTimerHz) return quoted(when) + " is later than a day";
    return "";
  }
  // strtod would also take signs, exponents, hex, "inf" and "nan"; only digits and dots get
  // through to it. Something like "1.2.3" does, and is caught by the unread rest at *end.
  if (when.find_first_not_of("0123456789.") != std::string::npos || when.find_first_of("0123456789") == std::string::npos)
    return quoted(when) + " is not a time in seconds";
  char* end = nullptr;
  double seconds = std::strtod(when.c_str(), &end);
  if (*end != '\0' || !std::isfinite(seconds)) return quoted(when) + " is not a time in seconds";
  if (seconds > kLatestSecond) return quoted(when) + " is later than a day";
  // Fractions of a cycle are dropped: "0.5" becomes cycle 596590.
  cycle = static_cast<uint64_t>(seconds * kTimerHz);
  return "";
}

}  // namespace

std::string parse_key_line(const std::string& raw, std::vector<ScriptedKey>& keys) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || is_blank(line.back()))) line.pop_back();
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size() || line[i] == '#') return "";
  size_t when_end = i;
  while (when_end < line.size() && !is_blank(line[when_end])) ++when_end;
  uint64_t cycle = 0;
  if (std::string e = parse_time(line.substr(i, when_end - i), cycle); !e.empty()) return e;
  i = when_end;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size()) return "a key must follow the time";
  if (line.compare(i, 5, "text:") == 0) {
    std::string text = line.substr(i + 5);
    // The blank before '#' is what starts a comment here: "text:a#b #c" types a#b.
    if (size_t comment = text.find(" #"); comment != std::string::npos) text.resize(comment);
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    if (text.empty()) return "text: needs the characters to type";
    for (char c : text) {
      ScriptedKey k{cycle, {}};
      k.event.key = Key::character(static_cast<uint8_t>(c));
      keys.push_back(k);
    }
    return "";
  }
  // The key is one word, '#' included (#<code>, or the character #); a comment may follow.
  size_t name_end = i;
  while (name_end < line.size() && !is_blank(line[name_end])) ++name_end;
  std::string name = line.substr(i, name_end - i);
  if (name == "Release") {
    // "Release <key>": that key goes up (#<code> is a key here, other '#' a comment).
    size_t j = name_end;
    while (j < line.size() && is_blank(line[j])) ++j;
    size_t k = j;
    while (k < line.size() && !is_blank(line[k])) ++k;
    std::string word = line.substr(j, k - j);
    // "Release #65" names a key by code, while in "Release # done" the lone '#' starts a comment
    // and the event is a plain Release.
    bool code = word.size() > 1 && word[0] == '#' && word.find_first_not_of("0123456789", 1) == std::string::npos;
    if (!word.empty() && (word[0] != '#' || code)) {
      name += " " + word;
      name_end = k;
    }
  }
  size_t rest = name_end;
  while (rest < line.size() && is_blank(line[rest])) ++rest;
  if (rest < line.size() && line[rest] != '#') return "unexpected " + quoted(line.substr(rest)) + " after the key";
  ScriptedKey k{cycle, {}};
  if (!parse_key_event(name, k.event)) return "unknown key " + quoted(name);
  keys.push_back(k);
  return "";
}

}  // namespace spk
