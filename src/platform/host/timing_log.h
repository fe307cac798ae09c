// A record of when frames reached the terminal and at which moment of the machine's time
// each key arrived, kept only in the benchmark build (SPK_TIMING_LOG); elsewhere the
// calls are empty.
#pragma once

#include <cstdint>
#include <string_view>

namespace spk::timing {

#ifdef SPK_TIMING_LOG
// Nanoseconds on the monotonic clock; frame() never allocates.
void frame(int64_t ns);
// A key's bytes as they came from the terminal, at the machine's cycle it arrived at
// (so that the simulated run can be given the same keys at the same moments).
void key(uint64_t cycle, std::string_view bytes);
int64_t now_ns();
// Writes "frame NS" lines in time order, then "key CYCLE HEX" lines.
void dump(const char* path);
#else
inline void frame(int64_t) {}
inline void key(uint64_t, std::string_view) {}
inline int64_t now_ns() { return 0; }
inline void dump(const char*) {}
#endif

}  // namespace spk::timing
