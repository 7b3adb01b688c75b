// Sleeping on the value of a 32-bit word in memory, as the operating system offers it.
#pragma once

#include <chrono>
#include <cstdint>

namespace sineblocks {

// Sleeps while `word` holds `expected`, at most `timeout` (nanoseconds::max(): no limit). The
// comparison and the falling asleep are one step, so a change made before it is never slept
// through; the caller re-checks its condition, since the call may also return early.
void wait_on_word(uint32_t &word, uint32_t expected, std::chrono::nanoseconds timeout);

// Wakes every thread asleep in wait_on_word on `word`.
void wake_all_on_word(uint32_t &word);

} // namespace sineblocks
