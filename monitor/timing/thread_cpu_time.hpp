// CPU time of the calling thread alone: the library's worker runs in the same process, and the
// monitor reports its own cost, not the worker's.
#pragma once

#include <chrono>

namespace timing {

std::chrono::nanoseconds thread_cpu_time();

} // namespace timing
