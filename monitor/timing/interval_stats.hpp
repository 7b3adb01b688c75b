// Intervals between received blocks: mean over all of them, percentiles over the most recent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace timing {

struct interval_summary {
  double mean_us = 0;
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

class interval_stats {
public:
  // A run until Ctrl-C at period 0 sees hundreds of thousands of blocks a second; percentiles come
  // from the last this many, so memory stays bounded.
  static constexpr size_t KEPT = size_t{1} << 20;

  void add(double interval_us);
  size_t count() const { return count_; }
  // The mean over every interval, without the percentiles' work; 0 before the first.
  double mean_us() const { return count_ > 0 ? sum_ / static_cast<double>(count_) : 0; }
  // Mean and maximum over every interval; percentiles over the `window` most recent.
  interval_summary summary(size_t window = KEPT) const;
  // The most recent intervals, in no particular order.
  const std::vector<double> &kept() const { return recent_; }
  // A copy with the mean, count and maximum of every interval but only the `window` most recent
  // behind its percentiles: a summary of that window for the cost of the window.
  interval_stats newest(size_t window) const;

private:
  std::vector<double> recent_;
  size_t next_ = 0;
  size_t count_ = 0;
  double sum_ = 0;
  double max_ = 0;
};

} // namespace timing
