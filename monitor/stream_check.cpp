#include "stream_check.hpp"

#include <bit>
#include <cmath>

namespace monitor {

bool block_matches(uint64_t block, std::span<const double, BLOCK_SIZE> samples) {
  uint64_t n = (block - 1) % 1000 * BLOCK_SIZE; // the same sample modulo 1000, without overflow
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
