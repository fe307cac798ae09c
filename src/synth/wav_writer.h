// Mono WAV files: 32-bit IEEE float (format 3, with the fact chunk that format asks for)
// or 16-bit PCM, written as the samples come: the header first, with the length the
// file will have, then the samples in runs, so memory does not grow with the length and
// the file may be a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace spk {

enum class WavFormat { Float32, Pcm16 };

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file and writes the header of `samples` samples; false when the file
  // cannot be created or the data would not fit the format's 32-bit sizes.
  bool open(const std::string& path, unsigned rate, WavFormat format, uint64_t samples);
  // The next samples (-1 to 1; 16-bit clamps).
  void write(const float* samples, size_t n);
  // Closes the file: false when a write failed or the samples written are not the
  // header's count.
  bool close();
  // Whether open() created (or truncated) the file, so that a failed one is ours to remove.
  bool created() const { return created_; }

 private:
  std::FILE* file_ = nullptr;
  WavFormat format_ = WavFormat::Float32;
  uint64_t expected_ = 0, written_ = 0;
  bool ok_ = false;
  bool created_ = false;
};

}  // namespace spk
