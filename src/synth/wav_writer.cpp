/*
 * Turns float samples into a mono WAV file in one forward pass: open() writes a header whose sizes
 * come from the promised sample count, write() appends, and close() reports whether it all held.
 * The header is not patched afterwards, so the count must be known before the first sample. A
 * failed write is remembered in ok_ and surfaces at close(), as write() returns nothing.
 */
#include "synth/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace spk {
namespace {

// Samples converted a run at a time.
constexpr size_t kRun = 4096;

void put(std::vector<unsigned char>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void put(std::vector<unsigned char>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(tag[i]));
}

std::vector<unsigned char> header(unsigned rate, WavFormat format, uint32_t samples) {
  const bool is_float = format == WavFormat::Float32;
  const uint32_t width = is_float ? 4 : 2;
  const uint32_t data = samples * width;
  const uint32_t fmt_size = is_float ? 18 : 16;  // the float format carries a cbSize of 0
  const uint32_t fact = is_float ? 12 : 0;
  std::vector<unsigned char> b;
  put(b, "RIFF");
  // The 4 is the WAVE tag and each 8 a chunk's tag and size field. For 100 samples of 16 bits: 4 +
  // 24 + 0 + 208 = 236, in a file of 244 bytes.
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
    put(b, samples, 4);
  }
  put(b, "data");
  put(b, data, 4);
  return b;
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

bool WavWriter::open(const std::string& path, unsigned rate, WavFormat format, uint64_t samples) {
  // The RIFF size counts everything after its own field, header included.
  constexpr uint64_t kHeaderBytes = 64;
  // The limit takes four bytes a sample for both formats, so 16-bit files stop at the same count
  // as float ones. Refusing a second open keeps the held handle from being overwritten.
  if (file_ || samples * 4 + kHeaderBytes > std::numeric_limits<uint32_t>::max()) return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  created_ = true;
  format_ = format;
  expected_ = samples;
  written_ = 0;
  std::vector<unsigned char> b = header(rate, format, static_cast<uint32_t>(samples));
  ok_ = std::fwrite(b.data(), 1, b.size(), file_) == b.size();
  return ok_;
}

void WavWriter::write(const float* samples, size_t n) {
  if (!file_) return;
  if (format_ == WavFormat::Float32 && std::endian::native == std::endian::little) {
    // IEEE single, little end first: as the machine stores them.
    ok_ = ok_ && std::fwrite(samples, sizeof(float), n, file_) == n;
    written_ += n;
    return;
  }
  unsigned char run[kRun * 4];
  while (n > 0) {
    size_t m = std::min(n, kRun), bytes = 0;
    if (format_ == WavFormat::Float32) {
      // IEEE single, little end first.
      for (size_t i = 0; i < m; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], 4);
        for (int k = 0; k < 4; ++k) run[bytes++] = static_cast<unsigned char>(bits >> (8 * k));
      }
    } else {
      for (size_t i = 0; i < m; ++i) {
        // Full scale is 32767 both ways, so -32768 is not produced. A sample of 0.5 gives 16383.5,
        // which lround takes away from zero to 16384.
        auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)));
        run[bytes++] = static_cast<unsigned char>(v & 0xFF);
        run[bytes++] = static_cast<unsigned char>(v >> 8);
      }
    }
    ok_ = ok_ && std::fwrite(run, 1, bytes, file_) == bytes;
    written_ += m;
    samples += m;
    n -= m;
  }
}

bool WavWriter::close() {
  if (!file_) return false;
  bool ok = ok_ && written_ == expected_;
  // fclose stands first in the condition so that the file is closed even after an earlier failure;
  // it also flushes buffered bytes, so it can fail itself.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace spk
