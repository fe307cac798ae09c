#include "platform/audio/audio_choice.h"

#include <cstdio>
#include <cstdlib>

namespace spk {
namespace {

constexpr const char* kVariable = "SPEAKERTEST_AUDIO";
// What of an unknown value the complaint repeats at most.
constexpr size_t kQuotedBytes = 40;

}  // namespace

AudioChoice audio_choice() {
  const char* asked = std::getenv(kVariable);
  if (!asked || !*asked) return AudioChoice::Default;
  if (std::string(asked) == "sdl") return AudioChoice::Sdl;
  return AudioChoice::Unknown;
}

std::string audio_choice_complaint() {
  if (audio_choice() != AudioChoice::Unknown) return "";
  // The value shown as text: a byte outside printable ASCII as \xNN, never raw on the terminal.
  std::string value, asked = std::getenv(kVariable);
  for (size_t i = 0; i < asked.size() && i < kQuotedBytes; ++i) {
    unsigned char c = static_cast<unsigned char>(asked[i]);
    if (c >= 0x20 && c < 0x7f) {
      value += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      value += hex;
    }
  }
  if (asked.size() > kQuotedBytes) value += "...";
  return std::string("speakertest: ") + kVariable + "='" + value + "' is not a way to the sound: set it to sdl (SDL's audio layer), or leave it unset";
}

}  // namespace spk
