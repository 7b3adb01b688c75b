// How long a copy keeps trying while the worker overtakes it, over any clock, so that a test can
// drive it with a clock of its own.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

namespace sineblocks {

// Many fills long even at period 0 (docs/benchmark.md gives a fill's time), and a copy takes less
// than a fill, so this is many attempts: only a reader that loses the processor for the whole of
// it runs out. copy_latest_block in sineblocks.h states it to hosts.
inline constexpr std::chrono::milliseconds COPY_BOUND{1};

// Tries until COPY_BOUND after the first failed attempt; the clock is not read before that, so a
// copy that succeeds at once costs no clock reading.
template <class Clock> class copy_patience {
public:
  bool exhausted() {
    const auto now = Clock::now();
    if (!deadline_) {
      deadline_ = now + COPY_BOUND;
      return false;
    }
    return now >= *deadline_;
  }
  void pause() { std::this_thread::yield(); }

private:
  std::optional<typename Clock::time_point> deadline_;
};

} // namespace sineblocks
