#include "stream_check.hpp"

#include <bit>
#include <cmath>

namespace monitor {

bool block_matches(uint32_t count, std::span<const double, BLOCK_SIZE> samples) {
  uint64_t n = uint64_t{BLOCK_SIZE} * (count - uint64_t{1});
  for (const double sample : samples) {
    const double expected = std::sin(static_cast<double>(n % 1000) * 0.00628318);
    if (std::bit_cast<uint64_t>(sample) != std::bit_cast<uint64_t>(expected)) {
      return false;
    }
    ++n;
  }
  return true;
}

} // namespace monitor
