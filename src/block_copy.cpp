#include "block_copy.hpp"

#include "record_access.hpp"

#include <algorithm>
#include <thread>

namespace sineblocks {

namespace {

// Enough to ride out a reader that is preempted while copying or a worker caught between its two
// counter stores; few enough that a record spoiled by a host write is reported at once.
constexpr int ATTEMPTS = 16;

uint32_t block_completed_at(int32_t count) {
  return (static_cast<uint32_t>(count) + 1U) % static_cast<uint32_t>(BLOCK_COUNT);
}

} // namespace

int32_t copy_latest(buffer_blocks &record, std::span<double, BLOCK_SIZE> out) {
  // Copied aside first, so that `out` is written only with a block known to be whole.
  double staged[BLOCK_SIZE];
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    const int32_t count = load_acquire(record.fill_count);
    if (count == 0) {
      return 0;
    }
    const uint32_t block = block_completed_at(count);
    if (static_cast<uint32_t>(load_relaxed(record.current_block)) == block) {
      for (int j = 0; j < BLOCK_SIZE; ++j) {
        staged[j] = load_sample(record.blocks[block][j]);
      }
      // The sample loads are acquires, so this re-read comes after them and sees any count stored
      // before a fill that one of them caught.
      if (load_relaxed(record.fill_count) == count) {
        std::copy(std::begin(staged), std::end(staged), out.begin());
        return count;
      }
    }
    std::this_thread::yield();
  }
  return -1;
}

} // namespace sineblocks
