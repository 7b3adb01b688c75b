#include "interruptible_sleep.hpp"

#include "address_wait.hpp"

#include <sys/prctl.h>

namespace sineblocks {

interruptible_sleep::interruptible_sleep(running_flag &running) : running_(running) {
  // A thread inherits its creator's timer slack, 50 us by default, which the kernel may add to
  // every sleep: 5 % of a 1 ms period. The smallest slack keeps the pacing close to the period.
  // Failure only costs precision, so the result is not checked.
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

interruptible_sleep::~interruptible_sleep() = default;

void interruptible_sleep::sleep_until(monotonic_clock::time_point deadline) {
  // On the running word, so that clearing it wakes the worker; until the absolute deadline, so
  // that a spurious or interrupted return goes back to sleep for exactly what is left and the
  // period is never cut short.
  while (running_.is_set()) {
    if (wait_on_word_until(running_.word_, 1, deadline)) {
      return;
    }
  }
}

} // namespace sineblocks
