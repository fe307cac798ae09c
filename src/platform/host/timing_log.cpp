/*
 * Collects frame times and key bytes in fixed static arrays. Each writer claims its own slot with
 * an atomic increment, so recording needs neither a lock nor an allocation, and dump() later
 * prints both arrays as text.
 */
#include "platform/host/timing_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace spk::timing {
namespace {

constexpr size_t kCapacity = 1 << 16;
std::array<int64_t, kCapacity> frames;
std::atomic<size_t> frame_count{0};

constexpr size_t kKeys = 1024, kKeyBytes = 16;
struct KeyRecord {
  uint64_t cycle;
  size_t length;
  std::array<unsigned char, kKeyBytes> bytes;
};
std::array<KeyRecord, kKeys> keys;
std::atomic<size_t> key_count{0};

}  // namespace

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void frame(int64_t ns) {
  size_t i = frame_count.fetch_add(1);
  // The counter keeps rising once the array is full and later frames are dropped, so dump() has to
  // check the capacity as well as the count.
  if (i < kCapacity) frames[i] = ns;
}

void key(uint64_t cycle, std::string_view bytes) {
  size_t i = key_count.fetch_add(1);
  if (i >= kKeys) return;
  KeyRecord& k = keys[i];
  k.cycle = cycle;
  // Bytes past the sixteenth are cut off.
  k.length = std::min(bytes.size(), kKeyBytes);
  std::copy_n(bytes.begin(), k.length, k.bytes.begin());
}

void dump(const char* path) {
  if (!path) return;
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  for (size_t i = 0; i < frame_count && i < kCapacity; ++i) std::fprintf(f, "frame %lld\n", static_cast<long long>(frames[i]));
  for (size_t i = 0; i < key_count && i < kKeys; ++i) {
    std::fprintf(f, "key %llu ", static_cast<unsigned long long>(keys[i].cycle));
    // Two hex digits a byte: Esc [ A is written as 1b5b41.
    for (size_t b = 0; b < keys[i].length; ++b) std::fprintf(f, "%02x", keys[i].bytes[b]);
    std::fprintf(f, "\n");
  }
  std::fclose(f);
}

}  // namespace spk::timing
