// A record of when frames reached the terminal, kept only in the benchmark build
// (SPK_TIMING_LOG); elsewhere the calls are empty.
#pragma once

#include <cstdint>

namespace spk::timing {

#ifdef SPK_TIMING_LOG
// Nanoseconds on the monotonic clock; frame() never allocates.
void frame(int64_t ns);
int64_t now_ns();
// Writes "frame NS" lines in time order.
void dump(const char* path);
#else
inline void frame(int64_t) {}
inline int64_t now_ns() { return 0; }
inline void dump(const char*) {}
#endif

}  // namespace spk::timing
