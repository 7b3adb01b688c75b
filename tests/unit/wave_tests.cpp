// The wave on its own: block n of a run holds samples 1024 (n - 1) to 1024 n - 1 of the
// wave, for any n, past the 32-bit count's wrap and far beyond, so that a block published after a
// jump is bit for bit the block of the same count in a run without one.
#include "../host/wave.h"
#include "wave.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

TEST(fill_block, block_n_holds_the_samples_of_its_place_in_the_run_for_any_n) {
  constexpr uint64_t wrap = uint64_t{1} << 32;
  for (const uint64_t n : {uint64_t{1}, uint64_t{2}, uint64_t{126}, wrap - 1, wrap, wrap + 1,
                           wrap + 126, uint64_t{1} << 50, ~uint64_t{0}}) {
    alignas(8) double block[BLOCK_SIZE];
    sineblocks::fill_block(block, n);
    for (uint32_t j = 0; j < BLOCK_SIZE; ++j) {
      const double expected = wave_sample(n, j);
      ASSERT_EQ(std::bit_cast<uint64_t>(block[j]), std::bit_cast<uint64_t>(expected))
          << "block " << n << " sample " << j;
    }
  }
}

} // namespace
