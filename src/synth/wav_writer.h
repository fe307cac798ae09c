// Mono WAV files: 32-bit IEEE float (format 3, with the fact chunk that format asks for)
// or 16-bit PCM.
#pragma once

#include <string>
#include <vector>

namespace spk {

enum class WavFormat { Float32, Pcm16 };

// Writes the samples (-1 to 1; 16-bit clamps) in one buffered write; false when the file
// cannot be written.
bool write_wav(const std::string& path, const std::vector<float>& samples, unsigned rate,
               WavFormat format = WavFormat::Float32);

}  // namespace spk
