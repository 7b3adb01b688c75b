/*
 * Sorts each copy into the running figures. Overtaken or inconsistent copies and an unchanged
 * count leave early with the last count; a new block is numbered, classed by how far the count
 * moved, checked and timed. The last count and number are replaced at the end, because the steps
 * before measure against them.
 */
#include "stream_receiver.hpp"

#include "stream_check.hpp"

#include <algorithm>

namespace monitor {

int32_t stream_receiver::receive(const sineblocks::library &lib, clock_type::time_point now) {
  const sineblocks::copy_result copy = lib.copy_latest(copy_);
  return take(copy, copy_, now, sineblocks::monotonic_ns());
}

int32_t stream_receiver::take(const sineblocks::copy_result &copy,
                              std::span<const double, BLOCK_SIZE> samples,
                              clock_type::time_point now, int64_t now_ns) {
  if (copy.status == sineblocks::copy_status::overtaken) {
    ++totals_.overtaken; // the caller tries again while the count stays ahead of it
    return totals_.last_count;
  }
  if (copy.status == sineblocks::copy_status::inconsistent) {
    ++totals_.inconsistent;
    return totals_.last_count;
  }
  if (!copy.count || (totals_.blocks > 0 && *copy.count == totals_.last_count)) {
    return totals_.last_count;
  }
  const int32_t count = *copy.count;
  const uint64_t block = block_number(totals_.last_block_number, count);
  const uint64_t step = block - totals_.last_block_number;
  // From block 7, count 10 is a step of 3: a scheduled run records one jump that passed 2 blocks.
  // Count 9 is a step of 2 and adds 1 to missed; a step of 1 adds 0.
  if (totals_.scheduled && step % 2 == 1 && step > 1 && totals_.blocks > 0) {
    ++totals_.jumps;
    totals_.jumped += step - 1;
    totals_.largest_jump = std::max(totals_.largest_jump, step);
  } else {
    totals_.missed += step - 1;
  }
  // A gap spanning passed blocks would be a multiple of the true interval, so it is left out.
  if (previous_ && step == 1) {
    totals_.intervals.add(std::chrono::duration<double, std::micro>(now - *previous_).count());
  }
  if (!first_) {
    first_ = now;
  }
  totals_.received_span = now - *first_;
  previous_ = now;
  totals_.rate.observe(block, now);
  ++totals_.blocks;
  totals_.mismatched += !block_matches(block, samples);
  if (schedule_) {
    // Block 1 is due at the origin itself; with a period of 1000000 ns, block 3 is due 2000000 ns
    // after it.
    const int64_t due =
        schedule_->origin_ns + static_cast<int64_t>(block - 1) * schedule_->period_ns;
    totals_.lateness.add(static_cast<double>(now_ns - due) / 1000);
  }
  totals_.last_count = count;
  totals_.last_block_number = block;
  std::copy(samples.begin(), samples.end(), totals_.last_block.begin());
  return count;
}

} // namespace monitor
