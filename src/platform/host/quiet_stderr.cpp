/*
 * Swaps descriptor 2 for /dev/null and back. begin() keeps a duplicate of the real standard error
 * in saved_, from which end() restores it; while saved_ is negative there is nothing to restore,
 * so a second begin() or a stray end() does nothing.
 */
#include "platform/host/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifdef SPK_SANITIZED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace spk {
namespace {

#ifdef SPK_SANITIZED_BUILD
bool options_name_a_log(const char* variable) {
  const char* options = std::getenv(variable);
  return options && std::strstr(options, "log_path");
}
#endif

}  // namespace

void QuietStderr::begin() {
  if (saved_ >= 0) return;
  // The duplicate lands on 3 or above, clear of the standard streams, and closes on exec.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) return;
#ifdef SPK_SANITIZED_BUILD
  if (!options_name_a_log("ASAN_OPTIONS") && !options_name_a_log("UBSAN_OPTIONS") &&
      !options_name_a_log("TSAN_OPTIONS")) {
    const char* path = std::getenv("SPEAKERTEST_SANITIZER_LOG");
    log_prefix_ = path && *path ? path : "/tmp/speakertest-sanitizer";
    __sanitizer_set_report_path(log_prefix_.c_str());
  }
#endif
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

void QuietStderr::end() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
#ifdef SPK_SANITIZED_BUILD
  if (!log_prefix_.empty()) __sanitizer_set_report_path("stderr");
#endif
}

std::string QuietStderr::sanitizer_log() const {
  if (log_prefix_.empty()) return "";
  std::string path = log_prefix_ + "." + std::to_string(getpid());
  // The runtime creates prefix.pid only when it reports, so a missing file means no report.
  return access(path.c_str(), F_OK) == 0 ? path : "";
}

}  // namespace spk
