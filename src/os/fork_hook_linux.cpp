#include "fork_hook.hpp"

#include <pthread.h>
#include <unistd.h>

namespace sineblocks {

void install_fork_hook(void (*prepare)(), void (*parent)(), void (*child)()) {
  // Fails only for lack of memory, at load time; the library then works, but not across fork.
  (void)pthread_atfork(prepare, parent, child);
}

// Not cached by glibc: in a fork's child it is the child's own, even in the child's fork handlers.
long current_process() { return static_cast<long>(getpid()); }

} // namespace sineblocks
