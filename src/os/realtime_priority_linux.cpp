#include "realtime_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace sineblocks {

namespace {

// Below the kernel's threaded interrupt handlers (50) and the audio servers (JACK, PipeWire: 70
// and up), so that the worker cannot starve the machine's own real-time work.
constexpr int PRIORITY = 10;

bool set_fifo(int priority) {
  const sched_param parameters{priority};
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

} // namespace

bool raise_to_realtime() noexcept {
  if (set_fifo(PRIORITY)) {
    return true;
  }
  // Refused: without CAP_SYS_NICE only priorities up to RLIMIT_RTPRIO's soft limit are allowed.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) {
    return false;
  }
  return set_fifo(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, PRIORITY)));
}

void end_realtime() noexcept {}

} // namespace sineblocks
