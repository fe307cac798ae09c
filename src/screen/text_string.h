#pragma once

#include <string>

namespace spk {

// A counted string of code page 437 bytes.
using TextString = std::string;

}  // namespace spk
