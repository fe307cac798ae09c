/*
 * Raises the default stack size for threads created later, and runs one function on a thread of
 * its own with a chosen stack size, falling back to the caller's thread.
 */
#include "platform/host/thread_stacks.h"

#include <pthread.h>

namespace spk {

namespace {

struct Run {
  const std::function<int()>* body;
  int result = 0;
};

void* run_body(void* run) {
  auto* r = static_cast<Run*>(run);
  r->result = (*r->body)();
  return nullptr;
}

}  // namespace

void ensure_thread_stacks(size_t bytes) {
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  size_t now = 0;
  // Only ever raises the default: one already at `bytes` or more stays as it is.
  if (pthread_attr_getstacksize(&attr, &now) == 0 && now < bytes && pthread_attr_setstacksize(&attr, bytes) == 0)
    pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

int run_on_stack(size_t bytes, const std::function<int()>& body) {
  Run run{&body};
  pthread_attr_t attr;
  pthread_t thread;
  bool made = pthread_attr_init(&attr) == 0;
  made = made && pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&thread, &attr, run_body, &run) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return body();
  // The thread writes into `run` on this stack frame, so the join must come before the result is
  // read and the frame ends.
  pthread_join(thread, nullptr);
  return run.result;
}

}  // namespace spk
