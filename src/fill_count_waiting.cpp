/*
 * Turns a millisecond timeout into one fixed steady-clock deadline and passes it to
 * wait_for_count_change, so the time left shrinks from query to query instead of restarting.
 */
#include "fill_count_waiting.hpp"

#include "atomic_access.hpp"
#include "producer.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/waiting_protocol.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace sineblocks {

namespace {

// A deadline on the steady clock, or none.
class wait_limit {
public:
  explicit wait_limit(uint32_t timeout_ms) {
    // UINT32_MAX leaves the deadline empty: expired() then stays false and left() gives
    // nanoseconds::max(), which wait_on_word takes as no limit.
    if (timeout_ms != std::numeric_limits<uint32_t>::max()) {
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
  }
  bool expired() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }
  std::chrono::nanoseconds left() const {
    if (!deadline_) {
      return std::chrono::nanoseconds::max();
    }
    // Clamped, so a deadline passed 2 ms ago gives 0, not a negative duration.
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::nanoseconds(*deadline_ - std::chrono::steady_clock::now()));
  }

private:
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace

int32_t await_fill_count_change(producer &p, int32_t seen, uint32_t timeout_ms) {
  // Zero only reads the count, with no deadline made and no wait entered.
  if (timeout_ms == 0) {
    return read_fill_count<atomic_access>(p.buffer);
  }
  return wait_for_count_change<atomic_access>(p, seen, wait_limit(timeout_ms));
}

} // namespace sineblocks
