// Stacks of a known size, whatever the process's stack limit (ulimit -s): by default a
// new thread gets that limit as its stack, and the main thread may grow only that far,
// which may be far too small for the audio libraries (their messages are formatted in
// buffers of several KiB on the stack).
#pragma once

#include <cstddef>
#include <functional>

namespace spk {

// Every thread started later, the libraries' threads too, gets at least `bytes` of stack.
void ensure_thread_stacks(size_t bytes);

// Runs `body` on a thread with a stack of `bytes` and returns what it returns; the
// calling thread waits for it. When no such thread can be made, `body` runs on the
// calling thread.
int run_on_stack(size_t bytes, const std::function<int()>& body);

}  // namespace spk
