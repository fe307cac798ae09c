// Any byte stream, split anywhere: the decoder never crashes, and what it decodes does
// not depend on how the bytes were split into reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  spk::KeyDecoder whole, split;
  whole.feed(bytes, n);
  whole.flush();
  size_t step = 1 + data[0] % 7, at = 0;
  while (at < n) {
    size_t len = std::min(step, n - at);
    split.feed(bytes + at, len);
    at += len;
    step = 1 + (step * 5 + 3) % 11;
  }
  split.flush();
  std::vector<spk::KeyInput> a, b;
  while (whole.available()) a.push_back(whole.next());
  while (split.available()) b.push_back(split.next());
  if (a != b) __builtin_trap();
  return 0;
}
