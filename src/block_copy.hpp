// A copy of the newest block that is never torn and never mislabelled.
//
// The copy is validated by reading fill_count before and after it: the block completed at count n
// is rewritten only after the worker has stored count n + 1, so if the count has not moved, no
// sample of the copy can come from a later fill. Two traps:
//   - The worker's sample stores must be ordered after its previous count store, and the reader's
//     re-read after its sample loads. Otherwise new samples could become visible before the new
//     count, and a reader would accept a mixed block. Release sample stores and acquire sample
//     loads give that order (see record_access.hpp).
//   - The index and the count are two stores: a reader can run between them and find
//     current_block already naming the next block while fill_count still says n. Copying that
//     block would label it with the wrong count. So the block is chosen from the count itself,
//     (n + 1) mod 2 (a run alternates from block 0), and current_block is only checked to agree.
#pragma once

#include "sineblocks.h"

#include <cstdint>
#include <span>

namespace sineblocks {

// Returns the count at which the copied block was completed; 0 (out untouched) when no block has
// been completed since the last start; -1 (out untouched) when no consistent copy could be made in
// a few attempts, which happens when a host has written into the record.
int32_t copy_latest(buffer_blocks &record, std::span<double, BLOCK_SIZE> out);

} // namespace sineblocks
