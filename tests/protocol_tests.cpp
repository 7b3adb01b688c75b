// The publication protocol on one thread, with every step under the test's control: copies that
// must decide at their first attempt, and a fork child's record caught after each store of a
// publication.
#include "publication_protocol.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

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

// A record at the start of a run, the worker's publications and a host's copies of it.
struct run_record {
  buffer_blocks record{};
  uint32_t publication = 0;
  std::array<double, BLOCK_SIZE> out{};
  int32_t count = -99;

  run_record() {
    caught_access::stores_left = -1;
    sineblocks::reset_for_run<caught_access>(record, publication);
  }
  ~run_record() { caught_access::stores_left = -1; }

  // Block n of a run holds n in every sample, so that a torn copy shows.
  void publish(double n) {
    sineblocks::publish_next_block<caught_access>(
        record, publication, [n](double(&block)[BLOCK_SIZE]) {
          for (double &sample : block) {
            sineblocks::store_sample<caught_access>(sample, n);
          }
        });
  }
  int32_t copy(counting_patience &patience) {
    return sineblocks::copy_newest_block<caught_access>(record, publication, out, count, patience);
  }
  bool out_holds(double n) const {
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

// The parent's worker caught after each store of the second publication: after the child's
// settling, the copy succeeds at once with the last whole block, whichever that is.
TEST(fork_child, copies_the_last_whole_block_wherever_the_parent_worker_was_caught) {
  constexpr long stores_per_block = 1 + BLOCK_SIZE + 4; // word, samples, word, two counters, word
  for (long caught_after = 0; caught_after <= stores_per_block; ++caught_after) {
    run_record f;
    f.publish(1);
    caught_access::stores_left = caught_after;
    try {
      f.publish(2);
    } catch (const caught_access::caught &) {
    }
    caught_access::stores_left = -1;
    sineblocks::settle_after_fork<caught_access>(f.record, f.publication);
    // Once the word marked IN_FLIGHT is stored, the second block is whole.
    const int32_t whole = caught_after > 1 + BLOCK_SIZE ? 2 : 1;
    counting_patience patience;
    ASSERT_EQ(f.copy(patience), SINEBLOCKS_COPIED) << "caught after " << caught_after << " stores";
    EXPECT_EQ(patience.asked, 0) << "caught after " << caught_after;
    EXPECT_EQ(f.count, whole) << "caught after " << caught_after;
    EXPECT_TRUE(f.out_holds(whole)) << "caught after " << caught_after;
    EXPECT_EQ(f.record.fill_count, whole);
  }
}

TEST(fork_child, a_run_caught_before_its_first_block_has_none) {
  run_record f;
  caught_access::stores_left = 3; // the word and two samples
  EXPECT_THROW(f.publish(1), caught_access::caught);
  caught_access::stores_left = -1;
  sineblocks::settle_after_fork<caught_access>(f.record, f.publication);
  counting_patience patience;
  EXPECT_EQ(f.copy(patience), SINEBLOCKS_NO_BLOCK);
}

} // namespace
