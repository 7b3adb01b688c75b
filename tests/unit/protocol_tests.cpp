// The publication protocol on one thread, with every step under the test's control: the word's
// versions, copies that must decide at their first attempt, and a fork child's record caught after
// each store of a publication.
#include "block_load.hpp"
#include "copy_patience.hpp"
#include "publication_protocol.hpp"
#include "run_protocol.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Plain accesses, and a limit after which stores stop: the state a fork's child inherits when
// its parent's worker was caught after `stores_left` stores.
struct caught_access {
  static inline long stores_left = -1; // -1: no limit
  struct caught {};

  template <class T> static T load(T &cell, std::memory_order) { return cell; }
  template <class T> static void store(T &cell, T value, std::memory_order) {
    if (stores_left == 0) {
      throw caught{};
    }
    if (stores_left > 0) {
      --stores_left;
    }
    cell = value;
  }
  template <class T> static T fetch_add(T &cell, T value, std::memory_order) {
    const T old = cell;
    cell = static_cast<T>(old + value);
    return old;
  }
  static void wake_all(uint32_t &) {}
  static void fence(std::memory_order) {}
  template <class T, std::size_t N> static void load_block(std::array<T, N> &to, T (&from)[N]) {
    sineblocks::load_each_then_fence<caught_access>(to, from);
  }
};

// Counts how often the copy asks whether to go on; it never does.
struct counting_patience {
  int asked = 0;
  bool exhausted() {
    ++asked;
    return true;
  }
  void pause() {}
};

// A producer's state at the start of a run (with a waiter of the parent's, which a fork child
// does not have), the worker's publications and a host's copies of the record.
struct run_record {
  buffer_blocks record{};
  sineblocks::publication_word publication = 0;
  struct {
    void clear() { set = false; }
    bool set = true;
  } running;
  bool producing = true;
  uint32_t run = 0;
  uint32_t waiters = 1;
  uint32_t wakeups = 0;
  uint32_t pending_count = 0;
  uint32_t published_count = 0;
  buffer_blocks &buffer = record; // as the producer names it
  std::array<double, BLOCK_SIZE> out{};
  int32_t count = -99;

  run_record() {
    caught_access::stores_left = -1;
    sineblocks::reset_for_run<caught_access>(record, publication);
  }
  run_record(const run_record &) = delete;
  run_record &operator=(const run_record &) = delete;
  ~run_record() { caught_access::stores_left = -1; }

  // Block n of a run holds n in every sample, so that a torn copy shows. A block filled as n and
  // then filled again as `refilled` (after a stall inside the fill) is published as the latter;
  // where `follows_record`, the count is the record's plus one, as debuter counts.
  void publish(uint64_t n, uint64_t refilled = 0, bool follows_record = false) {
    const auto fill = [](double(&block)[BLOCK_SIZE], uint64_t as) {
      for (double &sample : block) {
        sineblocks::store_sample<caught_access>(sample, static_cast<double>(as));
      }
    };
    sineblocks::publish_next_block<caught_access>(*this, follows_record,
                                                  [&](double(&block)[BLOCK_SIZE]) {
                                                    fill(block, n);
                                                    if (refilled != 0) {
                                                      fill(block, refilled);
                                                    }
                                                    return refilled != 0 ? refilled : n;
                                                  });
  }
  template <class Patience> int32_t copy(Patience &&patience) {
    return sineblocks::copy_latest_block<caught_access>(*this, out, count, patience);
  }
  bool out_holds(uint64_t n) const {
    for (const double sample : out) {
      if (sample != n) {
        return false;
      }
    }
    return true;
  }
};

struct copy_decides : ::testing::Test, run_record {};

TEST_F(copy_decides, a_record_spoiled_by_a_host_is_inconsistent_at_the_first_attempt) {
  publish(1);
  publish(2);                                // block 1 current, count 2
  for (const int32_t spoiled : {7, -1, 0}) { // out of range, or the other block at the same count
    record.current_block = spoiled;
    counting_patience patience;
    EXPECT_EQ(copy(patience), SINEBLOCKS_INCONSISTENT) << spoiled;
    EXPECT_EQ(patience.asked, 0) << "retried for " << spoiled;
    EXPECT_EQ(count, -99);
  }
  record.current_block = 1;
  counting_patience patience;
  EXPECT_EQ(copy(patience), SINEBLOCKS_COPIED);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(out_holds(2));
}

// A host names the block published last, so that the worker fills it again, and names the other
// block after that publication: the other block is of the count's parity but holds an older
// count's samples. And a host writes fill_count under debuter's counting, which the worker carries
// on from: its blocks no longer hold their counts' samples. Neither may be copied as the count.
TEST_F(copy_decides, a_host_write_never_pairs_a_count_with_another_counts_samples) {
  publish(1);               // block 0, count 1
  record.current_block = 1; // the host: block 0 is refilled
  publish(2);               // block 0 again, count 2
  record.current_block = 1; // the host: count 2's parity, but block 1 holds nothing of count 2
  counting_patience patience;
  EXPECT_EQ(copy(patience), SINEBLOCKS_INCONSISTENT);
  EXPECT_EQ(count, -99);
  record.current_block = 0; // the record agrees with the worker again: block 0 holds count 2
  EXPECT_EQ(copy(patience), SINEBLOCKS_COPIED);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(out_holds(2));

  publish(3, 0, true); // debuter's count, the record's plus one: block 3 labelled 3
  EXPECT_EQ(copy(patience), SINEBLOCKS_COPIED);
  EXPECT_EQ(count, 3);
  record.fill_count = 40; // the host: the worker counts on from 40
  publish(4, 0, true);    // block 4's samples, published as count 41
  EXPECT_EQ(record.fill_count, 41);
  count = -99;
  EXPECT_EQ(copy(patience), SINEBLOCKS_INCONSISTENT);
  EXPECT_EQ(count, -99);
  EXPECT_EQ(patience.asked, 0) << "each decided at its first attempt";
}

// Past 2^32 blocks the count wraps: -1 and 0 are ordinary counts, each copied with its block.
TEST_F(copy_decides, counts_of_minus_one_and_zero_are_ordinary_counts) {
  const uint64_t wrap = uint64_t{1} << 32;
  for (const uint64_t n : {wrap - 2, wrap - 1, wrap, wrap + 1}) {
    publish(n);
    counting_patience patience;
    ASSERT_EQ(copy(patience), SINEBLOCKS_COPIED) << n;
    EXPECT_EQ(count, static_cast<int32_t>(static_cast<uint32_t>(n)));
    EXPECT_TRUE(out_holds(n));
  }
}

TEST_F(copy_decides, the_block_being_filled_is_never_copied_even_when_a_host_names_it) {
  publish(1); // block 0 current, count 1
  // A host makes the worker refill block 0, then names it again while the fill runs.
  record.current_block = 1;
  caught_access::stores_left = 1 + BLOCK_SIZE / 2; // the word, and half the samples
  EXPECT_THROW(publish(2), caught_access::caught);
  caught_access::stores_left = -1;
  record.current_block = 0;
  counting_patience patience;
  EXPECT_EQ(copy(patience), SINEBLOCKS_OVERTAKEN) << "a torn block was copied";
  EXPECT_EQ(count, -99);
}

// Stores of one publication: the word, the samples, the pending count, the word, the two counters,
// the published count and the word; the block is whole once the word marked IN_FLIGHT is out.
constexpr long STORES_PER_BLOCK = 1 + BLOCK_SIZE + 6;
constexpr long STORES_UNTIL_IN_FLIGHT = 1 + BLOCK_SIZE + 2;

// The parent's worker caught after each store of the last publication of a run's counts: its
// first, its second, one whose count jumped (by an odd number, as the steady pacing's jumps do),
// or one whose block was filled again as a later count after a stall inside its fill. In the child
// the library's handler settles, copies succeed at once with the last whole block and its own
// count, or find no block when the run had none; no worker and no waiter is left.
TEST(fork_child, copies_the_last_whole_block_wherever_the_parent_worker_was_caught) {
  struct fork_case {
    std::vector<uint64_t> counts;
    uint64_t refilled; // the last block's second fill, or 0
  };
  const std::vector<fork_case> runs = {{{1}, 0},       {{1, 2}, 0}, {{1, 4}, 0},
                                       {{1, 2, 5}, 0}, {{1, 2}, 4}, {{1}, 3}};
  for (const auto &[counts, refilled] : runs) {
    const long stores = STORES_PER_BLOCK + (refilled != 0 ? BLOCK_SIZE : 0);
    for (long caught_after = 0; caught_after <= stores; ++caught_after) {
      const uint64_t caught_in = refilled != 0 ? refilled : counts.back();
      const auto where = ::testing::Message()
                         << "block " << caught_in << " caught after " << caught_after << " stores";
      run_record f;
      for (size_t i = 0; i + 1 < counts.size(); ++i) {
        f.publish(counts[i]);
      }
      caught_access::stores_left = caught_after;
      try {
        f.publish(counts.back(), refilled);
      } catch (const caught_access::caught &) {
      }
      caught_access::stores_left = -1;
      sineblocks::settle_child<caught_access>(f);
      EXPECT_FALSE(f.running.set || f.producing) << where;
      EXPECT_EQ(f.waiters, 0U) << where;
      EXPECT_NE(f.run, 0U) << "the parent's waiters' run must end; " << where;
      const uint64_t before = counts.size() > 1 ? counts[counts.size() - 2] : 0;
      const long until_in_flight = stores - STORES_PER_BLOCK + STORES_UNTIL_IN_FLIGHT;
      const uint64_t whole = caught_after >= until_in_flight ? caught_in : before;
      counting_patience patience;
      if (whole == 0) {
        EXPECT_EQ(f.copy(patience), SINEBLOCKS_NO_BLOCK) << where;
        continue;
      }
      ASSERT_EQ(f.copy(patience), SINEBLOCKS_COPIED) << where;
      EXPECT_EQ(patience.asked, 0) << where;
      EXPECT_EQ(f.count, static_cast<int32_t>(whole)) << where;
      EXPECT_TRUE(f.out_holds(whole)) << where;
      EXPECT_EQ(f.record.fill_count, static_cast<int32_t>(whole)) << where;
    }
  }
}

// A host's write makes the worker fill the block published last again, and a fork cuts that fill
// short: the block the counters name is torn in the child, and no copy there may take it.
TEST(fork_child, never_copies_a_block_published_last_whose_refill_a_fork_cut_short) {
  for (long caught_after = 1; caught_after < STORES_UNTIL_IN_FLIGHT; ++caught_after) {
    run_record f;
    f.publish(1);
    f.record.current_block = 1; // the host: block 0 is filled next, again
    caught_access::stores_left = caught_after;
    EXPECT_THROW(f.publish(2), caught_access::caught);
    caught_access::stores_left = -1;
    sineblocks::settle_child<caught_access>(f);
    f.record.current_block = 0; // even with the record naming block 0 and count 1 as before
    counting_patience patience;
    EXPECT_EQ(f.copy(patience), SINEBLOCKS_INCONSISTENT) << "caught after " << caught_after;
    EXPECT_EQ(f.count, -99);
  }
}

// Under debuter's pacing a host wrote fill_count, so the worker counts on from it, and a fork
// catches the next publication in flight: the child finishes it with the count it carried, whose
// samples the block does not hold, and no copy there may pair the two.
TEST(fork_child, never_copies_a_publication_caught_in_flight_under_a_count_the_host_wrote) {
  for (long caught_after = STORES_UNTIL_IN_FLIGHT; caught_after < STORES_PER_BLOCK;
       ++caught_after) {
    run_record f;
    f.publish(1, 0, true);
    f.record.fill_count = 100; // the host; the worker publishes block 2 as count 101
    caught_access::stores_left = caught_after;
    EXPECT_THROW(f.publish(2, 0, true), caught_access::caught);
    caught_access::stores_left = -1;
    sineblocks::settle_child<caught_access>(f);
    EXPECT_EQ(f.record.fill_count, 101) << "caught after " << caught_after;
    counting_patience patience;
    EXPECT_EQ(f.copy(patience), SINEBLOCKS_INCONSISTENT) << "caught after " << caught_after;
    EXPECT_EQ(f.count, -99);
  }
}

// A clock that moves on by a fixed step at every reading, as if each attempt took that long.
struct stepping_clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<stepping_clock>;
  static constexpr bool is_steady = true;
  static inline time_point present{};
  static inline int readings = 0;
  static time_point now() {
    ++readings;
    return present += std::chrono::microseconds(10);
  }
};

TEST(copy_patience, an_overtaken_copy_keeps_trying_for_the_bound_and_then_stops) {
  run_record f;
  f.publish(1);
  caught_access::stores_left = STORES_UNTIL_IN_FLIGHT; // the second block's publication under way
  EXPECT_THROW(f.publish(2), caught_access::caught);
  caught_access::stores_left = -1;
  stepping_clock::present = {};
  stepping_clock::readings = 0;
  EXPECT_EQ(f.copy(sineblocks::copy_patience<stepping_clock>{}), SINEBLOCKS_OVERTAKEN);
  // One reading sets the deadline; the copy gives up at the first reading at or past it.
  const auto tried_for = stepping_clock::present.time_since_epoch() - std::chrono::microseconds(10);
  EXPECT_EQ(tried_for, sineblocks::COPY_BOUND)
      << stepping_clock::readings << " attempts: gave up early, or too late";
  EXPECT_EQ(f.count, -99);
}

// A worker that is only preempted, with no fork: once fill_count has announced the run's first
// block, no copy may say there is none, though it may have to wait for the publication to end.
TEST(first_publication, once_its_count_is_stored_a_copy_never_finds_no_block) {
  for (long caught_after = 0; caught_after <= STORES_PER_BLOCK; ++caught_after) {
    run_record f;
    caught_access::stores_left = caught_after;
    try {
      f.publish(1);
    } catch (const caught_access::caught &) {
    }
    caught_access::stores_left = -1;
    counting_patience patience;
    const int32_t status = f.copy(patience);
    if (f.record.fill_count == 1) {
      EXPECT_NE(status, SINEBLOCKS_NO_BLOCK) << "caught after " << caught_after << " stores";
    }
  }
}

TEST(publication_word, a_version_comes_round_only_after_far_more_steps_than_a_run_can_take) {
  using sineblocks::next_version;
  using sineblocks::publication_word;
  using sineblocks::VERSION_STEP;
  constexpr publication_word flags = sineblocks::HAS_BLOCK | sineblocks::TARGET;
  // Across the top of the word, the version wraps to 0 and leaves the flag bits to the caller.
  constexpr publication_word top = ~publication_word{0};
  static_assert(next_version(top) == 0);
  static_assert((next_version(top - flags) | flags) == flags);
  // No narrower arithmetic hides inside: a 32-bit version came round after 2^27 blocks (a
  // day and a half at 1 ms), a copy held up that long took a block of another count for its own.
  constexpr publication_word below_32_bits = (publication_word{1} << 32) - 3 * VERSION_STEP;
  static_assert(next_version(next_version(next_version(below_32_bits))) == publication_word{1}
                                                                               << 32);
  // Two versions a block: from anywhere in the range, the top included, a word only moves on.
  for (const publication_word start : {flags, top - flags, below_32_bits | flags}) {
    publication_word word = start;
    for (long step = 1; step <= 1L << 22; ++step) {
      word = next_version(word) | flags;
      ASSERT_NE(word, start) << "came round after " << step << " steps";
    }
  }
}

} // namespace
