#include "block_copy.hpp"

#include "publication_word.hpp"
#include "record_access.hpp"

#include <algorithm>
#include <optional>
#include <thread>

namespace sineblocks {

namespace {

uint32_t block_completed_at(int32_t count) {
  return (static_cast<uint32_t>(count) + 1U) % static_cast<uint32_t>(BLOCK_COUNT);
}

} // namespace

int32_t copy_latest(buffer_blocks &record, const std::atomic<uint32_t> &publication,
                    std::span<double, BLOCK_SIZE> out, int32_t &count) {
  // Copied aside first, so that `out` is written only with a block known to be whole.
  double staged[BLOCK_SIZE];
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    // Acquire: a word that the worker stored after a publication brings that publication's
    // counters and samples with it.
    const uint32_t before = publication.load(std::memory_order_acquire);
    if ((before & (HAS_BLOCK | IN_FLIGHT)) == 0) {
      return SINEBLOCKS_NO_BLOCK;
    }
    if ((before & IN_FLIGHT) == 0) {
      const int32_t seen_count = load_acquire(record.fill_count);
      const int32_t current = load_acquire(record.current_block);
      if (current != 0 && current != 1) {
        return SINEBLOCKS_INCONSISTENT;
      }
      const uint32_t block = block_completed_at(seen_count);
      if (static_cast<uint32_t>(current) == block) {
        for (int j = 0; j < BLOCK_SIZE; ++j) {
          staged[j] = load_sample(record.blocks[block][j]);
        }
        // The sample loads are acquires, so this re-read comes after them and sees any word
        // stored before a fill that one of them caught.
        if (publication.load(std::memory_order_relaxed) == before) {
          std::copy(std::begin(staged), std::end(staged), out.begin());
          count = seen_count;
          return SINEBLOCKS_COPIED;
        }
      } else if (publication.load(std::memory_order_acquire) == before) {
        // The counters were acquired after a settled word: had the worker stored either of them
        // since, it would have moved the word first.
        return SINEBLOCKS_INCONSISTENT;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!deadline) {
      deadline = now + COPY_BOUND;
    } else if (now >= *deadline) {
      return SINEBLOCKS_OVERTAKEN;
    }
    std::this_thread::yield();
  }
}

} // namespace sineblocks
