// The library as a host sees it on every platform: loaded at run time (dlopen, LoadLibraryW),
// driven through its entry points, its record read straight from memory. ctest runs every case in
// a process of its own.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

// The fixture has already asked for the record once while constructing `record`, so this case
// compares that first address with a later answer, after two stops.
TEST_F(host, record_is_zero_and_stopping_is_a_no_op_before_any_start) {
  EXPECT_TRUE(all_zero(record));
  EXPECT_EQ(lib->fill_count(), 0);

  const auto start = clock::now();
  lib->stop();
  lib->stop();
  EXPECT_LT(clock::now() - start, 10s); // returns at once: nothing to stop
  EXPECT_TRUE(all_zero(record));
  EXPECT_EQ(&lib->record(), &record);
}

// At this period `expect_run_blocks` has about 50 ms to read each block before the count moves on.
// It expects block n in blocks[(n + 1) % 2], so block 1 in blocks[0] and block 2 in blocks[1],
// with the sine running on across the boundary.
TEST_F(host, blocks_alternate_count_up_and_continue_the_wave) {
  lib->start(50, 0); // long enough for a host on a loaded machine to see every block
  expect_run_blocks(1, 8);
  lib->stop();
}

TEST_F(host, restart_counts_and_phase_from_the_beginning_and_keeps_old_samples) {
  lib->start(20, 0);
  // Count 2 is the first to fill blocks[1], so by count 3 that block is complete.
  ASSERT_TRUE(count_reaches(3));
  lib->stop();
  // Read only after the stop, when no worker can be rewriting it.
  const block earlier = read_block(record, 1);
  // An all-zero block is what the record holds before any start, and comparing against it below
  // would prove nothing about old samples being kept.
  ASSERT_FALSE(same_bits(earlier, block{})) << "block 1 was never written";

  // With two seconds until the second block, blocks[1] stays as the first run left it while the
  // checks below run.
  lib->start(2000, 0);
  ASSERT_TRUE(count_reaches(1));
  EXPECT_EQ(lib->fill_count(), 1);
  EXPECT_EQ(read_field(record.current_block), 0);
  EXPECT_TRUE(same_bits(read_block(record, 0), expected_block(1)));
  EXPECT_TRUE(same_bits(read_block(record, 1), earlier)) << "block 1 is not due for a period";
  lib->stop();
}

TEST_F(host, zero_period_produces_back_to_back) {
  lib->start(0, 0);
  // Natively a block takes about 10 us; even a sanitizer build under emulation on a loaded
  // machine manages far more than this.
  EXPECT_TRUE(count_reaches(200, 10s)) << "only " << lib->fill_count() << " blocks";
  lib->stop();
}

using sineblocks::pacing;

// `period` is the sum of the two parts handed to `start`, written out by hand: 1 ms and 500 us
// make 1500 us. A new row must keep them in step, since nothing computes one from the other.
struct pacing_case {
  uint32_t period_ms;
  uint32_t period_us;
  std::chrono::microseconds period;
  pacing how;
};

class paced : public host, public ::testing::WithParamInterface<pacing_case> {};

TEST_P(paced, is_never_faster_than_the_period_and_not_far_slower) {
  const pacing_case c = GetParam();
  lib->start(c.period_ms, c.period_us, c.how);
  // The window starts at a block seen to arrive, so the time the worker takes to begin does not
  // count. At 5 ms, 400 ms hold about 80 blocks, which evens out single late wake-ups.
  const auto interval = mean_interval(400ms);
  lib->stop();
  expect_paced(interval, c.period);
}

INSTANTIATE_TEST_SUITE_P(periods, paced,
                         ::testing::Values(pacing_case{1, 0, 1000us, pacing::relative},
                                           pacing_case{1, 500, 1500us, pacing::relative},
                                           pacing_case{0, 700, 700us, pacing::relative},
                                           pacing_case{5, 0, 5000us, pacing::relative},
                                           pacing_case{1, 0, 1000us, pacing::steady},
                                           pacing_case{0, 700, 700us, pacing::steady}),
                         [](const auto &info) {
                           // GoogleTest needs a distinct name for each row, made of letters,
                           // digits and underscores. Without the suffix the relative and the
                           // steady row of 1 ms would both be "1ms_0us".
                           return std::to_string(info.param.period_ms) + "ms_" +
                                  std::to_string(info.param.period_us) + "us" +
                                  (info.param.how == pacing::steady ? "_steady" : "");
                         });

TEST_F(host, a_steady_start_gives_the_asked_number_of_blocks) {
#ifdef SINEBLOCKS_TESTS_EMULATED
  constexpr auto period = 50ms;
#else
  constexpr auto period = 20ms;
#endif
  const auto start = clock::now();
  lib->start(static_cast<uint32_t>(period.count()), 0, pacing::steady);
  std::this_thread::sleep_for(2s);
  const auto elapsed = clock::now() - start;
  const int32_t count = lib->fill_count();
  lib->stop();
  // Block 1 comes at once, and one more at each period since; the worker began a little after
  // `start`, and the count was read a little after `elapsed`.
  const auto expected = static_cast<int32_t>(1 + elapsed / period);
  // The division of durations drops the fraction: 2003 ms at 20 ms gives 100, so 101 blocks are
  // expected and 99 to 102 accepted.
  EXPECT_GE(count, expected - 2);
  EXPECT_LE(count, expected + 1);
}

TEST_F(host, a_steady_run_has_its_origin_from_its_start_until_a_start_paced_otherwise) {
  EXPECT_FALSE(lib->steady_origin_ns()) << "before any steady start";
  // The two clock readings enclose the start, so an origin between them can only belong to this
  // run.
  const int64_t before = sineblocks::monotonic_ns();
  lib->start(20, 0, pacing::steady);
  const int64_t after = sineblocks::monotonic_ns();
  const std::optional<int64_t> origin = lib->steady_origin_ns();
  ASSERT_TRUE(origin) << "not set when the start returned";
  EXPECT_GE(*origin, before);
  EXPECT_LE(*origin, after);
  ASSERT_TRUE(count_reaches(2));
  // Block 2 is due a period after the origin and cannot have come before.
  EXPECT_GE(sineblocks::monotonic_ns(), *origin + 20'000'000);
  lib->stop();
  // `origin` is known to hold a value here, so equality also means that the stop did not clear it.
  EXPECT_EQ(lib->steady_origin_ns(), origin) << "the record still holds that run's blocks";
  lib->start(20, 0);
  EXPECT_FALSE(lib->steady_origin_ns()) << "a run paced as debuter paces";
  lib->stop();
}

class long_sleep : public host, public ::testing::WithParamInterface<pacing> {};

TEST_P(long_sleep, is_cut_short_by_a_stop_and_nothing_follows) {
  lib->start(30000, 0, GetParam());
  // The first block comes without waiting for a period, so seeing it means that the 30 s sleep is
  // next.
  ASSERT_TRUE(count_reaches(1));
  std::this_thread::sleep_for(20ms); // the worker is asleep now
  const auto start = clock::now();
  lib->stop();
  const auto waited = clock::now() - start;
  std::printf("terminer during a 30 s sleep took %lld us\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
  EXPECT_LE(waited, TOLERANCES.prompt) << "not at once: the sleep has 30 s to go";
  EXPECT_FALSE(lib->is_producing());
  EXPECT_EQ(lib->fill_count(), 1);
  // Gives a worker that outlived the stop time to show itself; the count is compared both before
  // and after.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(lib->fill_count(), 1) << "a block was published after the stop";
}

INSTANTIATE_TEST_SUITE_P(pacings, long_sleep, ::testing::Values(pacing::relative, pacing::steady),
                         [](const auto &info) {
                           return info.param == pacing::steady ? "steady" : "relative";
                         });

TEST_F(host, second_start_without_stop_leaves_one_worker) {
  lib->start(50, 0);
  ASSERT_TRUE(count_reaches(2));
  lib->start(50, 0);
  // Counting from 1 needs the second start to have reset the count by the time it returns: a
  // leftover 2 would pass `count_reaches(1)` but fail the exact comparison after it.
  expect_run_blocks(1, 6);
  // Two workers would double the rate and break the stream above.
  EXPECT_GE(mean_interval(500ms), 50000us - TOLERANCES.early);
  lib->stop();
}

// An odd written value leads to blocks[0] next and an even one to blocks[1], negative values
// included. The sign matters because -1 % 2 is -1 in C++, so a plain 1 - k % 2 would give 2, an
// index outside the record.
struct host_write_case {
  int32_t written_block;
  int32_t expected_next_block;
};

class host_writes : public host, public ::testing::WithParamInterface<host_write_case> {};

TEST_P(host_writes, count_wraps_and_worker_stays_inside_the_blocks) {
  const host_write_case c = GetParam();
  lib->start(1000, 0);
  ASSERT_TRUE(count_reaches(1));
  // The worker now sleeps for most of the period; the host overwrites both counters.
  write_field(record.current_block, c.written_block);
  // One more block takes this count from 2147483647 to -2147483648.
  write_field(record.fill_count, std::numeric_limits<int32_t>::max());
  const int32_t untouched = 1 - c.expected_next_block;
  // Taken while the worker still sleeps, to show later that the next fill went to the other block
  // only.
  const block before = read_block(record, untouched);

  // `count_reaches` cannot serve here, because the awaited count is negative and lies below the
  // present one.
  ASSERT_TRUE(
      wait_until([&] { return lib->fill_count() != std::numeric_limits<int32_t>::max(); }, 5s));
  EXPECT_EQ(lib->fill_count(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(read_field(record.current_block), c.expected_next_block);
  // The samples go on as block 2 of the run, whatever the host wrote into the count.
  EXPECT_TRUE(same_bits(read_block(record, c.expected_next_block), expected_block(2)));
  EXPECT_TRUE(same_bits(read_block(record, untouched), before));
  lib->stop();
}

INSTANTIATE_TEST_SUITE_P(written_values, host_writes,
                         ::testing::Values(host_write_case{7, 0}, host_write_case{-1, 0},
                                           host_write_case{-2, 1},
                                           host_write_case{std::numeric_limits<int32_t>::max(), 0},
                                           host_write_case{std::numeric_limits<int32_t>::min(), 1}),
                         [](const auto &info) {
                           const int32_t v = info.param.written_block;
                           // A minus sign is not allowed in a test name. The value is widened
                           // before it is negated because the smallest int32_t has no positive
                           // counterpart in 32 bits.
                           return std::string(v < 0 ? "block_minus_" : "block_") +
                                  std::to_string(v < 0 ? -int64_t{v} : int64_t{v});
                         });

TEST(host_class, reports_the_loaded_library_version_as_the_header_states_it) {
  const sineblocks::library lib(LIBRARY);
  EXPECT_EQ(lib.version_number(), SINEBLOCKS_VERSION_NUMBER);
  EXPECT_EQ(sineblocks::version_string(lib.version_number()),
            std::to_string(SINEBLOCKS_VERSION_MAJOR) + "." +
                std::to_string(SINEBLOCKS_VERSION_MINOR) + "." +
                std::to_string(SINEBLOCKS_VERSION_PATCH));
  // Minor and patch take two decimal digits each: 20304 is 2 * 10000 + 3 * 100 + 4.
  EXPECT_EQ(sineblocks::version_string(20304), "2.3.4");
}

TEST(host_class, moves_like_a_handle_on_a_resource) {
  static_assert(std::is_nothrow_move_constructible_v<sineblocks::library>);
  static_assert(std::is_nothrow_move_assignable_v<sineblocks::library>);
  sineblocks::library first(LIBRARY);
  sineblocks::library second = std::move(first);
  second.start(5, 0);
  EXPECT_GE(second.wait(0, 5000), 1);
  // The worker is running during this move, and `first`, emptied above, must be able to take the
  // handle back and still stop it.
  first = std::move(second); // the library stays open: only one of them closes it, once
  EXPECT_TRUE(first.is_producing());
  first.stop();
  EXPECT_TRUE(library_is_loaded()) << "closed by a moved-from handle";
}

TEST_F(host, a_null_address_for_the_record_is_ignored) {
  const auto get_buffer_blocks =
      entry_point<void(SINEBLOCKS_CALL *)(buffer_blocks **)>("get_buffer_blocks");
  get_buffer_blocks(nullptr);
  buffer_blocks *address = nullptr;
  get_buffer_blocks(&address);
  EXPECT_EQ(address, &record);
}

// A plain TEST, because the `host` fixture calls `record()` while it is constructed and the first
// call would then be over before the threads exist.
TEST(first_calls, from_many_threads_at_once_create_one_record) {
  sineblocks::library lib(LIBRARY); // loaded only: no entry point has been called yet
  constexpr int threads = 16;
  std::vector<const buffer_blocks *> seen(threads, nullptr);
  std::latch go(threads);
  std::vector<std::jthread> callers;
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&, i] {
      // Holds each thread until all 16 have arrived, so that their calls overlap as far as
      // possible.
      go.arrive_and_wait();
      // Each thread writes an element of its own, so `seen` needs no lock.
      seen[i] = &lib.record();
    });
  }
  // Destroying a jthread joins it, so `seen` is complete before the loop below reads it.
  callers.clear();
  for (const buffer_blocks *address : seen) {
    EXPECT_EQ(address, seen.front());
  }
  EXPECT_TRUE(all_zero(*seen.front()));
}

} // namespace
