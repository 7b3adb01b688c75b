// How the worker thread sleeps out the rest of a period: until a deadline, or at once when the
// running flag is cleared (the `Sleeper` of pacing.hpp).
#pragma once

#include "monotonic_clock.hpp"
#include "running_flag.hpp"

#include <chrono>

namespace sineblocks {

// Made on the worker thread before its first block, and kept until the worker ends.
class interruptible_sleep {
public:
  explicit interruptible_sleep(running_flag &running);
  ~interruptible_sleep();
  interruptible_sleep(const interruptible_sleep &) = delete;
  interruptible_sleep &operator=(const interruptible_sleep &) = delete;

  // Sleeps until `deadline` on the library's clock, and as little longer as the system allows,
  // unless `running` is cleared first: then it returns at once. Nothing else ends the sleep early.
  void sleep_until(monotonic_clock::time_point deadline);

#ifdef _WIN32
  // How long the sleeps have lasted so far, which the worker's CPU clock counts out there.
  std::chrono::nanoseconds time_asleep() const { return asleep_; }
#endif

private:
  running_flag &running_;
#ifdef _WIN32
  void wait(std::chrono::nanoseconds duration);
  void *timer_;                    // a waitable timer, the only sleep finer than a millisecond
  bool raised_resolution_ = false; // timeBeginPeriod(1) held, when the timer is not high-resolution
  std::chrono::nanoseconds asleep_{}; // inside the waits so far
#endif
};

} // namespace sineblocks
