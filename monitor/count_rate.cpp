/*
 * Keeps only the first and the newest observation, so the rate averages over the whole stream.
 */
#include "count_rate.hpp"

namespace monitor {

void count_rate::observe(uint64_t block, clock_type::time_point at) {
  if (!first_) {
    first_ = observation{block, at};
  }
  last_ = observation{block, at};
}

std::optional<double> count_rate::hz() const {
  // Both are set together, so testing first_ covers last_.
  if (!first_ || last_->at <= first_->at) {
    return std::nullopt;
  }
  const double seconds = std::chrono::duration<double>(last_->at - first_->at).count();
  return static_cast<double>(last_->block - first_->block) / seconds;
}

} // namespace monitor
