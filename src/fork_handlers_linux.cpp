#include "fork_handlers.hpp"

#include "producer.hpp"

#include <pthread.h>

namespace sineblocks {

namespace {

producer *forking = nullptr; // set once, before the handlers can run

void before_fork() { forking->control.lock(); }
void in_parent() { forking->control.unlock(); }
void in_child() {
  forking->forget_worker();
  forking->control.unlock();
}

} // namespace

// Registered from this module, so glibc drops the handlers when dlclose unloads it.
void install_fork_handlers(producer &p) {
  forking = &p;
  (void)pthread_atfork(before_fork, in_parent, in_child);
}

} // namespace sineblocks
