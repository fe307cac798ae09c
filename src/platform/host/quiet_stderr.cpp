#include "platform/host/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

namespace spk {

void QuietStderr::begin() {
  if (saved_ >= 0) return;
  saved_ = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

void QuietStderr::end() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
}

}  // namespace spk
