/*
 * Asks the console driver for its Unicode map and wraps the code points in a lookup function; a
 * failed read or an empty map gives an empty function.
 */
#include "platform/terminal/console_font.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

namespace spk {

std::function<bool(char32_t)> console_font_coverage(int fd) {
  if (fd < 0) return {};
  std::vector<unipair> pairs(512);
  struct unimapdesc map;
  for (int attempt = 0; attempt < 2; ++attempt) {
    map.entry_ct = static_cast<unsigned short>(pairs.size());
    map.entries = pairs.data();
    if (ioctl(fd, GIO_UNIMAP, &map) == 0) break;
    // The first try has room for 512 pairs; ENOMEM leaves the needed count in entry_ct, and one
    // retry with that size follows.
    if (errno != ENOMEM || attempt == 1) return {};
    pairs.resize(map.entry_ct);  // the count the map needs
  }
  auto shown = std::make_shared<std::unordered_set<char32_t>>();
  for (unsigned i = 0; i < map.entry_ct; ++i) shown->insert(pairs[i].unicode);
  if (shown->empty()) return {};
  return [shown](char32_t cp) { return shown->count(cp) != 0; };
}

}  // namespace spk
