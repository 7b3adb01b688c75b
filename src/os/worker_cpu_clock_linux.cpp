/*
 * Reads the calling thread's CPU clock, so time blocked in a sleep adds nothing.
 */
#include "worker_cpu_clock.hpp"

#include <ctime>

namespace sineblocks {

std::chrono::nanoseconds worker_cpu_clock::now() const {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace sineblocks
