// What waits in a process's own signal queue (the signals sent to the process, not to one
// of its threads), as /proc tells it. Only async-signal-safe calls, so that a child forked
// from a process with threads may look at its parent's.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace spk {

// The signals waiting (bit `sig - 1` for each) in `set`; false when it cannot be told.
bool queued_signals(pid_t process, uint64_t& set);

}  // namespace spk
