// The process stopping itself, as SIGSTOP stops it, so that no continue is lost.
#pragma once

#include <functional>

namespace spk {

// Stops the process unless `go_on` says that it is not to stop after all, and returns
// once it is continued. `go_on` is asked before the stop and once more after the stop has
// been sent, by a child process that then continues the process if the answer has become
// true: so whatever makes `go_on` true and is followed by a continue never leaves the
// process stopped, even when it comes between the first look and the stop. `go_on` runs
// in that child too: only async-signal-safe calls.
void stop_self(const std::function<bool()>& go_on);

}  // namespace spk
