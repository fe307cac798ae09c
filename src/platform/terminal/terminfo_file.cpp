// The three facts the program needs from a terminal's terminfo entry, read from the
// compiled entry itself: a terminfo library loaded for them would cost more resident
// memory than the rest of the terminal code.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal/terminal_profile.h"

namespace spk {
namespace {

// The compiled format's magic numbers: 16-bit numbers, and 32-bit ones.
constexpr int kMagic16 = 0432;
constexpr int kMagic32 = 01036;
// Positions of the capabilities in their sections (the standard order).
constexpr size_t kBackColorErase = 28;  // boolean "bce"
constexpr size_t kMaxColors = 13;       // number "colors"
constexpr size_t kCursorAddress = 10;   // string "cup"
// Where an entry is searched when the environment names no place (the library's own list).
constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
constexpr size_t kLargestEntry = 1 << 16;  // the format's offsets reach no further

int16_t short_at(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

int32_t long_at(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

std::vector<std::string> search_dirs() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string all = list;
    for (size_t from = 0; from <= all.size();) {
      size_t colon = all.find(':', from);
      if (colon == std::string::npos) colon = all.size();
      std::string dir = all.substr(from, colon - from);
      if (dir.empty()) {
        for (const char* d : kSystemDirs) dirs.emplace_back(d);  // an empty part: the usual places
      } else {
        dirs.push_back(dir);
      }
      from = colon + 1;
    }
  }
  for (const char* d : kSystemDirs) dirs.emplace_back(d);
  return dirs;
}

// The compiled entry's bytes; empty when there is none.
std::string entry_bytes(const std::string& term) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : search_dirs())
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      int fd = ::open((dir + "/" + sub + "/" + term).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      // Grown as it is read: an entry of a few KiB touches no more memory than that.
      std::string bytes;
      char chunk[4096];
      for (ssize_t n; bytes.size() < kLargestEntry &&
                      (n = ::read(fd, chunk, std::min(sizeof chunk, kLargestEntry - bytes.size()))) > 0;)
        bytes.append(chunk, static_cast<size_t>(n));
      ::close(fd);
      return bytes;
    }
  return {};
}

}  // namespace

TerminfoFacts read_terminfo(const std::string& term) {
  TerminfoFacts facts;
  // A name is a file name in the search places, not a path.
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return facts;
  std::string b = entry_bytes(term);
  constexpr size_t kHeader = 12;
  if (b.size() < kHeader) return facts;
  int magic = short_at(b, 0);
  if (magic != kMagic16 && magic != kMagic32) return facts;
  size_t names = static_cast<uint16_t>(short_at(b, 2)), booleans = static_cast<uint16_t>(short_at(b, 4));
  size_t numbers = static_cast<uint16_t>(short_at(b, 6)), strings = static_cast<uint16_t>(short_at(b, 8));
  size_t number_size = magic == kMagic32 ? 4 : 2;
  size_t bools_at = kHeader + names;
  size_t numbers_at = bools_at + booleans + ((names + booleans) % 2);
  size_t strings_at = numbers_at + numbers * number_size;
  if (strings_at + strings * 2 > b.size()) return facts;
  facts.found = true;
  facts.erase_fills_colour = booleans > kBackColorErase && b[bools_at + kBackColorErase] == 1;
  if (numbers > kMaxColors) {
    size_t at = numbers_at + kMaxColors * number_size;
    int32_t colours = number_size == 4 ? long_at(b, at) : short_at(b, at);
    facts.colours = colours < 0 ? -1 : colours;
  }
  facts.cursor_addressing = strings > kCursorAddress && short_at(b, strings_at + kCursorAddress * 2) >= 0;
  return facts;
}

}  // namespace spk
