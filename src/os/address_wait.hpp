// Sleeping on the value of a 32-bit word in memory, as the operating system offers it.
#pragma once

#include "monotonic_clock.hpp"

#include <chrono>
#include <cstdint>

namespace sineblocks {

// Sleeps while `word` holds `expected`, at most `timeout` (nanoseconds::max(): no limit). The
// comparison and the falling asleep are one step, so a change made before it is never slept
// through; the caller re-checks its condition, since the call may also return early.
void wait_on_word(uint32_t &word, uint32_t expected, std::chrono::nanoseconds timeout);

#ifndef _WIN32
// Sleeps while `word` holds `expected`, until `deadline` on the library's clock, which is
// absolute, so that a caller that goes back to sleep after an early return sleeps only what is
// left. Whether the deadline has passed. (The Windows sleep waits on a timer and an event.)
bool wait_on_word_until(uint32_t &word, uint32_t expected, monotonic_clock::time_point deadline);
#endif

// Wakes every thread asleep in wait_on_word on `word`.
void wake_all_on_word(uint32_t &word);

} // namespace sineblocks
