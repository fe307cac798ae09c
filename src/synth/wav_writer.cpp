#include "synth/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace spk {
namespace {

void put(std::vector<unsigned char>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void put(std::vector<unsigned char>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(tag[i]));
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<float>& samples, unsigned rate, WavFormat format) {
  const bool is_float = format == WavFormat::Float32;
  const uint32_t width = is_float ? 4 : 2;
  const uint32_t data = static_cast<uint32_t>(samples.size() * width);
  const uint32_t fmt_size = is_float ? 18 : 16;  // the float format carries a cbSize of 0
  const uint32_t fact = is_float ? 12 : 0;
  std::vector<unsigned char> b;
  b.reserve(64 + data);
  put(b, "RIFF");
  put(b, 4 + (8 + fmt_size) + fact + (8 + data), 4);
  put(b, "WAVE");
  put(b, "fmt ");
  put(b, fmt_size, 4);
  put(b, is_float ? 3 : 1, 2);  // WAVE_FORMAT_IEEE_FLOAT or PCM
  put(b, 1, 2);                 // mono
  put(b, rate, 4);
  put(b, rate * width, 4);
  put(b, width, 2);
  put(b, width * 8, 2);
  if (is_float) {
    put(b, 0, 2);
    put(b, "fact");
    put(b, 4, 4);
    put(b, static_cast<uint32_t>(samples.size()), 4);
  }
  put(b, "data");
  put(b, data, 4);
  size_t at = b.size();
  b.resize(at + data);
  if (is_float) {
    // IEEE single, little end first.
    for (size_t i = 0; i < samples.size(); ++i) {
      uint32_t bits;
      std::memcpy(&bits, &samples[i], 4);
      for (int k = 0; k < 4; ++k) b[at + 4 * i + k] = static_cast<unsigned char>(bits >> (8 * k));
    }
  } else {
    for (size_t i = 0; i < samples.size(); ++i) {
      auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)));
      b[at + 2 * i] = static_cast<unsigned char>(v & 0xFF);
      b[at + 2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace spk
