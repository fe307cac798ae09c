// 16-bit mono PCM WAV files.
#pragma once

#include <string>
#include <vector>

namespace spk {

// Writes the samples (-1 to 1) as a 16-bit mono WAV; false when the file cannot be written.
bool write_wav(const std::string& path, const std::vector<float>& samples, unsigned rate);

}  // namespace spk
