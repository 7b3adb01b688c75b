// The copy's load of a whole block as the C++ memory model defines it: each sample loaded relaxed,
// then an acquire fence, before the copy re-reads the publication word. A load that caught a
// sample store made since the copy's first read of the word (the worker's sample stores are
// releases, after its move of the word) then brings that move with it, so the re-read sees the
// word changed. Every access policy's load_block does this or orders more: the model tests' does
// exactly this, and so does the library's where it has no vector load (atomic_access.hpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>

namespace sineblocks {

template <class A, class Staged, class Block>
void load_each_then_fence(Staged &staged, Block &block) {
  for (std::size_t j = 0; j < std::size(block); ++j) {
    staged[j] = A::load(block[j], std::memory_order_relaxed);
  }
  A::fence(std::memory_order_acquire);
}

} // namespace sineblocks
