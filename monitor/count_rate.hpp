// The rate the stream ran at, from its count: (last count - first count) / (time between the
// two observations). Under debuter's pacing that is the blocks made per second, under the steady
// one the grid's rate; blocks the monitor missed count, unlike in the intervals between blocks.
#pragma once

#include "monitor_clock.hpp"

#include <cstdint>
#include <optional>

namespace monitor {

class count_rate {
public:
  // The block completed at a count, its wraps carried (see block_number), seen at `at`.
  void observe(uint64_t block, clock_type::time_point at);
  // None before a second, later observation: the first block comes at once and is no rate.
  std::optional<double> hz() const;

private:
  struct observation {
    uint64_t block;
    clock_type::time_point at;
  };
  std::optional<observation> first_;
  std::optional<observation> last_;
};

} // namespace monitor
