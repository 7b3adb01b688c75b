// copy_latest_block: whole blocks with their true count, and a status that says why not.
#include "../../src/copy_patience.hpp" // COPY_BOUND: how long an overtaken copy keeps trying
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using copying = host;
using sineblocks::copy_status;

block sentinel() {
  block b;
  b.fill(-7.25);
  return b;
}

TEST_F(copying, before_any_start_there_is_no_block_and_a_null_output_is_refused) {
  block out = sentinel();
  const auto copy = lib->copy_latest(out);
  EXPECT_EQ(copy.status, copy_status::no_block);
  EXPECT_FALSE(copy.count);
  EXPECT_TRUE(same_bits(out, sentinel()));

  const auto copy_latest_block =
      entry_point<int32_t(SINEBLOCKS_CALL *)(double *, int32_t *)>("copy_latest_block");
  int32_t count = 99;
  EXPECT_EQ(copy_latest_block(nullptr, &count), SINEBLOCKS_BAD_ARGUMENT);
  EXPECT_EQ(count, 99);
  lib->start(20, 0);
  ASSERT_TRUE(count_reaches(1));
  EXPECT_EQ(copy_latest_block(nullptr, &count), SINEBLOCKS_BAD_ARGUMENT);
  EXPECT_EQ(copy_latest_block(out.data(), nullptr), SINEBLOCKS_COPIED) << "count may be null";
  lib->stop();
}

TEST_F(copying, returns_the_newest_block_with_its_count) {
  lib->start(20, 0);
  for (int32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(count_reaches(n));
    block out = sentinel();
    const auto copy = lib->copy_latest(out);
    ASSERT_EQ(copy.status, copy_status::copied);
    ASSERT_GE(*copy.count, n);
    EXPECT_TRUE(same_bits(out, expected_block(static_cast<uint32_t>(*copy.count))));
  }
  lib->stop();
}

TEST_F(copying, a_record_spoiled_by_the_host_is_reported_at_once_and_copied_again_once_mended) {
  lib->start(2000, 0);
  ASSERT_TRUE(count_reaches(1));
  // The worker sleeps for two seconds, so only the host touches the record meanwhile. Block 0 is
  // current; 7 is out of range, 1 names the other block while the count stands still.
  // The protocol tests show that the copy decides at its first attempt; here the library must
  // at least return well before its retry bound, at the best of several tries (the first
  // includes the emulator's translation of the code).
  for (const int32_t spoiled : {7, 1}) {
    write_field(record.current_block, spoiled);
    auto fastest = clock::duration::max();
    for (int attempt = 0; attempt < 5; ++attempt) {
      block out = sentinel();
      const auto start = clock::now();
      EXPECT_EQ(lib->copy_latest(out).status, copy_status::inconsistent) << spoiled;
      fastest = std::min(fastest, clock::now() - start);
      EXPECT_TRUE(same_bits(out, sentinel()));
    }
    EXPECT_LT(fastest, sineblocks::COPY_BOUND) << "not at once for " << spoiled;
  }
  write_field(record.current_block, 0);
  block out = sentinel();
  const auto copy = lib->copy_latest(out);
  EXPECT_EQ(copy.status, copy_status::copied);
  EXPECT_EQ(copy.count, 1);
  EXPECT_TRUE(same_bits(out, expected_block(1)));
  lib->stop();
}

// A host names the block published last, so that the worker fills it again, and after that
// publication names the other block, which is of the new count's parity but holds an older block.
TEST_F(copying, a_host_naming_another_block_around_a_fill_gets_no_copy_of_it) {
  lib->start(1000, 0);
  ASSERT_TRUE(count_reaches(1)); // block 1 in blocks[0]; the worker sleeps a second
  write_field(record.current_block, 1);
  ASSERT_TRUE(count_reaches(2)); // block 2 filled into blocks[0] again
  write_field(record.current_block, 1);
  block out = sentinel();
  EXPECT_EQ(lib->copy_latest(out).status, copy_status::inconsistent);
  EXPECT_TRUE(same_bits(out, sentinel()));
  write_field(record.current_block, 0); // the record names the block published last again
  const auto copy = lib->copy_latest(out);
  ASSERT_EQ(copy.status, copy_status::copied);
  EXPECT_EQ(copy.count, 2);
  EXPECT_TRUE(same_bits(out, expected_block(2)));
  lib->stop();
}

// Under debuter's pacing the worker counts on from a count the host wrote: its next blocks are
// counted -2, -1, 0 and 1, ordinary counts, but they hold the samples of blocks 2 to 5, not of
// those counts, so no copy is made of them until the next start.
TEST_F(copying, a_count_written_by_the_host_is_counted_on_from_and_no_block_is_copied_under_it) {
  lib->start(200, 0);
  ASSERT_TRUE(count_reaches(1));
  write_field(record.fill_count, -3); // names block 0 as well, as count 1 did
  int32_t seen = -3;
  for (uint32_t nth = 2; nth <= 5; ++nth) {
    seen = lib->wait(seen, 5000);
    ASSERT_EQ(seen, static_cast<int32_t>(nth) - 4) << "the host was too slow to see each block";
    block out = sentinel();
    EXPECT_EQ(lib->copy_latest(out).status, copy_status::inconsistent) << "count " << seen;
    EXPECT_TRUE(same_bits(out, sentinel()));
  }
  lib->start(20, 0);
  ASSERT_TRUE(count_reaches(1));
  block out = sentinel();
  const auto copy = lib->copy_latest(out);
  ASSERT_EQ(copy.status, copy_status::copied);
  EXPECT_TRUE(same_bits(out, expected_block(static_cast<uint32_t>(*copy.count))));
  lib->stop();
}

} // namespace
