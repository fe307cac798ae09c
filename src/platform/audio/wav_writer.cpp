/*
 * Writes a 44-byte header and then the samples, least significant byte first whatever the
 * machine's own byte order.
 */
#include "platform/audio/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace spk {
namespace {

void u32(std::ofstream& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void u16(std::ofstream& o, uint16_t v) {
  o.put(static_cast<char>(v & 0xFF));
  o.put(static_cast<char>(v >> 8));
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<float>& samples, unsigned rate) {
  std::ofstream o(path, std::ios::binary);
  if (!o) return false;
  uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  o.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data chunk's header make 36.
  u32(o, 36 + data);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, 1);
  u16(o, 1);
  u32(o, rate);
  u32(o, rate * 2);
  u16(o, 2);
  u16(o, 16);
  o.write("data", 4);
  u32(o, data);
  for (float s : samples) {
    // Clamping first keeps a loud sample from wrapping to the opposite sign; 1 becomes 32767 and
    // -1 becomes -32767.
    long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    u16(o, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return static_cast<bool>(o);
}

}  // namespace spk
