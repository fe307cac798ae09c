#include "platform/host/self_stop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace spk {

// Why a child. The kernel discards a pending SIGCONT when a stop signal is generated: a
// continue that comes between the last look and the process's own SIGSTOP is swallowed by
// that SIGSTOP, and nothing continues the process. A continue after the SIGSTOP ends the
// stop (or cancels it before it takes effect). So the SIGSTOP is sent first and the look
// taken after it, by a child, which the stop does not stop: what it sees then came before
// the SIGSTOP, and it continues the process itself.
void stop_self(const std::function<bool()>& go_on) {
  if (go_on()) return;
  pid_t process = getpid();
  pid_t thread = gettid();
  pid_t watcher = fork();
  if (watcher < 0) {
    raise(SIGSTOP);  // no child to be had: a continue just before this is lost
    return;
  }
  if (watcher == 0) {
    // To the stopping thread, which waits for this child meanwhile and draws nothing.
    tgkill(process, thread, SIGSTOP);
    if (go_on()) kill(process, SIGCONT);
    _exit(0);
  }
  while (waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace spk
