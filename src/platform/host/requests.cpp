#include "platform/host/requests.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace spk {

Requests::Requests() : event_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Requests::~Requests() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

void Requests::post(Request request, int signal) {
  if (request == kTerminate) {
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
  }
  // The descriptor first, the bit after: whoever sees the bit finds the descriptor
  // readable or will, and take() never leaves it readable with nothing waiting.
  if (request != kBell) {
    uint64_t one = 1;
    ssize_t w = ::write(event_fd_, &one, sizeof one);
    (void)w;
  }
  if (request == kContinue) pending_.fetch_and(~static_cast<unsigned>(kStop));
  pending_.fetch_or(request);
}

unsigned Requests::take() {
  unsigned taken = pending_.exchange(0);
  uint64_t count;
  ssize_t r = ::read(event_fd_, &count, sizeof count);
  (void)r;
  if (pending_.load() != 0) {
    // Posted meanwhile: its write may have been the one just drained.
    uint64_t one = 1;
    ssize_t w = ::write(event_fd_, &one, sizeof one);
    (void)w;
  }
  return taken;
}

}  // namespace spk
