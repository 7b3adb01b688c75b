#include "stream_receiver.hpp"

#include "stream_check.hpp"

namespace monitor {

int32_t stream_receiver::receive(const sineblocks::library &lib, clock_type::time_point now) {
  const int32_t count = lib.copy_latest(copy_);
  if (count == -1) { // never whole: something other than the library wrote into the record
    ++totals_.mismatched;
    return totals_.last_count;
  }
  if (count == 0 || count == totals_.last_count) {
    return totals_.last_count;
  }
  // Unsigned: the count wraps modulo 2^32.
  const uint32_t step = static_cast<uint32_t>(count) - static_cast<uint32_t>(totals_.last_count);
  totals_.missed += step - 1;
  if (previous_ && step == 1) {
    totals_.intervals.add(std::chrono::duration<double, std::micro>(now - *previous_).count());
  }
  previous_ = now;
  ++totals_.blocks;
  totals_.mismatched += !block_matches(static_cast<uint32_t>(count), copy_);
  totals_.last_count = count;
  totals_.last_block = copy_;
  return count;
}

} // namespace monitor
