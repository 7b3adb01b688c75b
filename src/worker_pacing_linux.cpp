#include "worker_pacing.hpp"

#include <sys/prctl.h>

#include <thread>

namespace sineblocks {

worker_pacer::worker_pacer() {
  // A thread inherits its creator's timer slack, 50 us by default, which the kernel may add to
  // every sleep: 5 % of a 1 ms period. The smallest slack keeps the pacing close to the period.
  // Failure only costs precision, so the result is not checked.
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

worker_pacer::~worker_pacer() = default;

void worker_pacer::sleep(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

} // namespace sineblocks
