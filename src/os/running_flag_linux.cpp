#include "running_flag.hpp"

#include "address_wait.hpp"

#include <atomic>

namespace sineblocks {

running_flag::running_flag() = default;

void running_flag::set() { std::atomic_ref<uint32_t>(word_).store(1); }

void running_flag::clear() {
  // Stored before the wake: a worker that compares the word after the store does not fall asleep.
  std::atomic_ref<uint32_t>(word_).store(0);
  wake_all_on_word(word_);
}

} // namespace sineblocks
