// The clock of the monitor's own readings: when it received each block, and how long the run has
// gone on. A steady run's grid is dated on the library's clock instead (sineblocks::monotonic_ns).
#pragma once

#include <chrono>

namespace monitor {

using clock_type = std::chrono::steady_clock;

} // namespace monitor
