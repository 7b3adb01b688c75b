/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into one 64-bit count.
 */
#include "monotonic_clock.hpp"

#include <ctime>

namespace sineblocks {

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

} // namespace sineblocks
