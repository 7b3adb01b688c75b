/*
 * Turns the POSIX per-thread CPU clock into one nanosecond count.
 */
#include "thread_cpu_time.hpp"

#include <ctime>

namespace timing {

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // For example, 2 s and 5 ns give 2000000005.
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace timing
