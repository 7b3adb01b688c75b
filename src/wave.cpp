#include "wave.hpp"

#include "atomic_access.hpp"
#include "protocol/publication_protocol.hpp"

#include <cmath>

namespace sineblocks {

void fill_block(double (&block)[BLOCK_SIZE], uint64_t n) {
  // Block n begins at sample 1024 (n - 1) of the run, whose phase is that modulo 1000; reduced
  // first, so that no block number overflows.
  auto phase =
      static_cast<uint32_t>((n - 1) % WAVE_LENGTH * (BLOCK_SIZE % WAVE_LENGTH) % WAVE_LENGTH);
  for (double &sample : block) {
    store_sample<atomic_access>(sample, std::sin(static_cast<double>(phase) * PHASE_STEP));
    if (++phase == WAVE_LENGTH) {
      phase = 0;
    }
  }
}

} // namespace sineblocks
