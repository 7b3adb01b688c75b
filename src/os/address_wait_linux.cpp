#include "address_wait.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace sineblocks {

// Private futexes: the word lives in this process only, which spares the kernel a page lookup.
void wait_on_word(uint32_t &word, uint32_t expected, std::chrono::nanoseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(seconds.count());
  relative.tv_nsec = static_cast<long>((timeout - seconds).count());
  const bool forever = timeout == std::chrono::nanoseconds::max();
  // EINTR, EAGAIN (the word had already changed) and ETIMEDOUT all send the caller back to its
  // own check, so the result needs no inspection.
  (void)syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, forever ? nullptr : &relative,
                nullptr, 0);
}

bool wait_on_word_until(uint32_t &word, uint32_t expected, monotonic_clock::time_point deadline) {
  // The absolute form of the wait, on CLOCK_MONOTONIC, the library's clock.
  const auto since_epoch = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>((since_epoch - seconds).count());
  return syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, expected, &until, nullptr,
                 FUTEX_BITSET_MATCH_ANY) == -1 &&
         errno == ETIMEDOUT;
}

void wake_all_on_word(uint32_t &word) {
  (void)syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace sineblocks
