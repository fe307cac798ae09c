// Notices to the user on standard error: one sentence, wrapped at word boundaries to
// the width of the terminal standard error goes to (80 columns at most).
#pragma once

#include <string>

namespace spk {

// The text broken into lines of at most `width` characters at spaces; each line ends
// in a line feed. A word longer than a line stands alone on its line.
std::string wrap_words(const std::string& text, int width);

// Writes the wrapped text to standard error.
void tell_user(const std::string& text);

}  // namespace spk
