// The time-out of wait_fill_count, as the waiting protocol takes it (its `Limit`).
#pragma once

#include "os/monotonic_clock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace sineblocks {

// A deadline timeout_ms from now on the library's clock, or none for SINEBLOCKS_WAIT_FOREVER.
class wait_limit {
public:
  explicit wait_limit(uint32_t timeout_ms) {
    if (timeout_ms != std::numeric_limits<uint32_t>::max()) {
      deadline_ = monotonic_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
  }
  bool expired() const { return deadline_ && monotonic_clock::now() >= *deadline_; }
  std::chrono::nanoseconds left() const {
    if (!deadline_) {
      return std::chrono::nanoseconds::max();
    }
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::nanoseconds(*deadline_ - monotonic_clock::now()));
  }

private:
  std::optional<monotonic_clock::time_point> deadline_;
};

} // namespace sineblocks
