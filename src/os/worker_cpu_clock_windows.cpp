/*
 * Computes awake time from the clock's epoch, so only differences are meaningful.
 */
#include "worker_cpu_clock.hpp"

#include "monotonic_clock.hpp"

namespace sineblocks {

std::chrono::nanoseconds worker_cpu_clock::now() const {
  return monotonic_clock::now().time_since_epoch() - sleep_.time_asleep();
}

} // namespace sineblocks
