#include "interruptible_sleep.hpp"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace sineblocks {

interruptible_sleep::interruptible_sleep(running_flag &running) : running_(running) {
  // A thread inherits its creator's timer slack, 50 us by default, which the kernel may add to
  // every sleep: 5 % of a 1 ms period. The smallest slack keeps the pacing close to the period.
  // Failure only costs precision, so the result is not checked.
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

interruptible_sleep::~interruptible_sleep() = default;

std::chrono::nanoseconds interruptible_sleep::cpu_time() const {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void interruptible_sleep::sleep_until(monotonic_clock::time_point deadline) {
  // A futex wait on the running word, so that clearing it wakes the worker; with the absolute
  // deadline on CLOCK_MONOTONIC (the library's clock), so that a spurious or interrupted return
  // goes back to sleep for exactly what is left and the period is never cut short.
  const auto since_epoch = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  while (running_.is_set()) {
    if (syscall(SYS_futex, &running_.word_, FUTEX_WAIT_BITSET_PRIVATE, 1, &until, nullptr,
                FUTEX_BITSET_MATCH_ANY) == -1 &&
        errno == ETIMEDOUT) {
      return;
    }
  }
}

} // namespace sineblocks
