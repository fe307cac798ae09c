/*
 * Collects frame times in a fixed array that dump() writes out as text.
 */
#include "platform/host/timing_log.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace spk::timing {
namespace {

constexpr size_t kCapacity = 1 << 16;
std::array<int64_t, kCapacity> frames;
std::atomic<size_t> frame_count{0};

}  // namespace

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void frame(int64_t ns) {
  // The atomic count gives each caller its own slot. It runs on past 65536, where times are
  // dropped, so dump() checks the capacity as well.
  size_t i = frame_count.fetch_add(1);
  if (i < kCapacity) frames[i] = ns;
}

void dump(const char* path) {
  if (!path) return;
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  for (size_t i = 0; i < frame_count && i < kCapacity; ++i) std::fprintf(f, "frame %lld\n", static_cast<long long>(frames[i]));
  std::fclose(f);
}

}  // namespace spk::timing
