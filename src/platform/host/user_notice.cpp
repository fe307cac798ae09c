/*
 * Breaks a text into lines and writes them straight to the standard error descriptor.
 */
#include "platform/host/user_notice.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace spk {

std::string wrap_words(const std::string& text, int width) {
  std::string out, line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    // Runs of spaces yield empty words, dropped here, so they shrink to one space.
    if (word.empty()) continue;
    // At width 10, "hello" and "world" need 5 + 1 + 5 = 11 and are split; at 11 they share a line.
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(width)) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

void tell_user(const std::string& text) {
  int width = 80;
  struct winsize ws;
  if (isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    width = std::min<int>(width, ws.ws_col);
  std::string out = wrap_words(text, width);
  size_t done = 0;
  // A write may take only part of the text, so the loop resumes at done; errors other than EINTR
  // drop the rest.
  while (done < out.size()) {
    ssize_t w = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace spk
