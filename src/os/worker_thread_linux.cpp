#include "worker_thread.hpp"

#include <pthread.h>

#include <csignal>
#include <utility>

namespace sineblocks {

namespace {

// A new thread inherits its creator's signal mask, so the mask is set around the creation and
// then given back to the caller.
class signals_blocked {
public:
  signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    // Faults stay deliverable: blocked, they would kill the process without a handler's report.
    for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
      sigdelset(&all, synchronous);
    }
    pthread_sigmask(SIG_SETMASK, &all, &callers_);
  }
  ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &callers_, nullptr); }
  signals_blocked(const signals_blocked &) = delete;
  signals_blocked &operator=(const signals_blocked &) = delete;

private:
  sigset_t callers_;
};

} // namespace

std::thread start_named_thread(std::function<void()> body) {
  const signals_blocked blocked;
  return std::thread([body = std::move(body)] {
    pthread_setname_np(pthread_self(), "sineblocks");
    body();
  });
}

} // namespace sineblocks
