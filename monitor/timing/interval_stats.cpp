#include "interval_stats.hpp"

#include <algorithm>
#include <cmath>

namespace timing {

void interval_stats::add(double interval_us) {
  if (recent_.size() < KEPT) {
    recent_.push_back(interval_us);
  } else {
    recent_[next_] = interval_us;
    next_ = (next_ + 1) % KEPT;
  }
  ++count_;
  sum_ += interval_us;
  max_ = std::max(max_, interval_us);
}

interval_stats interval_stats::newest(size_t window) const {
  interval_stats copy;
  copy.count_ = count_;
  copy.sum_ = sum_;
  copy.max_ = max_;
  // Oldest first, as they were added: the ring's oldest entry is at next_ once it is full.
  const size_t taken = std::min(window, recent_.size());
  const size_t end = recent_.size() < KEPT ? recent_.size() : next_;
  const size_t begin = (end + recent_.size() - taken) % std::max<size_t>(1, recent_.size());
  copy.recent_.reserve(taken);
  if (begin + taken <= recent_.size()) {
    copy.recent_.assign(recent_.begin() + static_cast<std::ptrdiff_t>(begin),
                        recent_.begin() + static_cast<std::ptrdiff_t>(begin + taken));
  } else {
    copy.recent_.assign(recent_.begin() + static_cast<std::ptrdiff_t>(begin), recent_.end());
    copy.recent_.insert(copy.recent_.end(), recent_.begin(),
                        recent_.begin() +
                            static_cast<std::ptrdiff_t>(begin + taken - recent_.size()));
  }
  return copy;
}

interval_summary interval_stats::summary(size_t window) const {
  if (count_ == 0) {
    return {};
  }
  // The ring's newest entries end just before next_ once it is full, and at its end before that.
  const size_t taken = std::min(window, recent_.size());
  std::vector<double> values;
  values.reserve(taken);
  const size_t end = recent_.size() < KEPT ? recent_.size() : next_;
  for (size_t i = 0; i < taken; ++i) {
    values.push_back(recent_[(end + recent_.size() - 1 - i) % recent_.size()]);
  }
  // Nearest rank, found without a full sort.
  const auto percentile = [&](double p) {
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(taken)));
    const auto nth =
        values.begin() + static_cast<std::ptrdiff_t>(std::clamp<size_t>(rank, 1, taken) - 1);
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
  };
  const double p50 = percentile(50);
  const double p99 = percentile(99);
  return {mean_us(), p50, p99, max_};
}

} // namespace timing
