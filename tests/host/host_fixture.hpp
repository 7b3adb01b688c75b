// A test case's own load of the library, and the observations most cases make through it.
#pragma once

#include "host_support.hpp"
#include "sineblocks_host.hpp"
#include "timing_tolerances.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace host_support {

using namespace std::chrono_literals;

class host : public ::testing::Test {
protected:
  std::optional<sineblocks::library> lib{std::in_place, LIBRARY};
  // Writable: some cases play a host that writes the record, which the class does not offer.
  buffer_blocks &record = const_cast<buffer_blocks &>(lib->record());

  bool count_reaches(int32_t n, std::chrono::milliseconds limit = 5s) {
    return wait_until([&] { return lib->fill_count() >= n; }, limit);
  }

  // Follows the run from block `first` to block `last`, reading each one while it is current,
  // and checks its place in the record, its count and every sample.
  void expect_run_blocks(int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
      ASSERT_TRUE(count_reaches(n)) << "block " << n << " never came";
      ASSERT_EQ(lib->fill_count(), n) << "the host was too slow to see each block";
      const int32_t k = read_field(record.current_block);
      ASSERT_EQ(k, (n + 1) % 2) << "block " << n;
      const block samples = read_block(record, k);
      ASSERT_EQ(lib->fill_count(), n) << "block " << n << " was overwritten while being read";
      EXPECT_TRUE(same_bits(samples, expected_block(n))) << "block " << n;
    }
  }

  // Mean interval between blocks over `window`, measured from the first block seen.
  std::chrono::microseconds mean_interval(std::chrono::milliseconds window) {
    const int32_t first = lib->fill_count();
    EXPECT_TRUE(wait_until([&] { return lib->fill_count() != first; }, 5s));
    const auto start = clock::now();
    const int32_t from = lib->fill_count();
    std::this_thread::sleep_for(window);
    const int32_t blocks = lib->fill_count() - from;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start);
    return blocks > 0 ? elapsed / blocks : elapsed;
  }

  // Never faster than `period`, and not far slower: each iteration begins a full period after
  // the one before.
  static void expect_paced(std::chrono::microseconds interval, std::chrono::microseconds period) {
    EXPECT_GE(interval, period - TOLERANCES.early) << "faster than the period";
    EXPECT_LE(interval, TOLERANCES.late_periods * period + TOLERANCES.late_extra)
        << "far slower than the period";
  }
};

} // namespace host_support
