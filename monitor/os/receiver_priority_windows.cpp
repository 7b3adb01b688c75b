/*
 * Sets the calling thread to one of two fixed priority levels; a zero from SetThreadPriority means
 * a refusal, and then no name is returned.
 */
#include "receiver_priority.hpp"

#include <windows.h>

namespace monitor {

const char *const REALTIME_REFUSED = "real-time worker: refused by the system, normal priority";

std::optional<std::string> raise_receiver_below_worker() {
  if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) == 0) {
    return std::nullopt;
  }
  return "THREAD_PRIORITY_HIGHEST";
}

void lower_receiver() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }

} // namespace monitor
