// A copy of the newest block that is never torn and never mislabelled.
//
// The copy is validated by the publication word (publication_word.hpp), read before and after
// it. The block completed at count n is rewritten only in the iteration after the next one, and
// the worker moves the word at each publication before it writes another sample, so an unchanged
// word means that no sample of the copy comes from a later fill. Two traps:
//   - The worker's sample stores must be ordered after its previous word store, and the reader's
//     re-read after its sample loads. Otherwise new samples could become visible before the new
//     word, and a reader would accept a mixed block. Release sample stores and acquire sample
//     loads give that order (see record_access.hpp).
//   - The index and the count are two stores: between them current_block already names the next
//     block while fill_count still says n. The word is IN_FLIGHT for that moment; a reader that
//     saw it clear and then finds the two disagreeing checks the word again: if it has not moved
//     either, the worker did not cause it.
#pragma once

#include "sineblocks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

namespace sineblocks {

// How long a copy keeps trying while the worker overtakes it. At period 0 a block takes about
// 10 us and a copy about 1 us, so this is hundreds of attempts; only a reader that loses the
// processor for the whole of it runs out.
inline constexpr std::chrono::milliseconds COPY_BOUND{1};

// One of the SINEBLOCKS_* results of copy_latest_block; `out` and `count` are written only with
// SINEBLOCKS_COPIED.
int32_t copy_latest(buffer_blocks &record, const std::atomic<uint32_t> &publication,
                    std::span<double, BLOCK_SIZE> out, int32_t &count);

} // namespace sineblocks
