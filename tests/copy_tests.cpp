// copy_latest_block: whole blocks with their true count, even when readers are overtaken.
#include "host_fixture.hpp"

#include <gtest/gtest.h>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using copying = host;

block sentinel() {
  block b;
  b.fill(-7.25);
  return b;
}

TEST_F(copying, without_a_block_returns_zero_and_leaves_the_output_alone) {
  block out = sentinel();
  EXPECT_EQ(lib->copy_latest(out), 0);
  EXPECT_TRUE(same_bits(out, sentinel()));
}

TEST_F(copying, returns_the_newest_block_with_its_count) {
  lib->start(20, 0);
  for (int32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(count_reaches(n));
    block out = sentinel();
    const int32_t count = lib->copy_latest(out);
    ASSERT_GE(count, n);
    EXPECT_TRUE(same_bits(out, expected_block(static_cast<uint32_t>(count))));
  }
  lib->stop();
}

TEST_F(copying, a_record_spoiled_by_the_host_is_reported_not_copied) {
  lib->start(2000, 0);
  ASSERT_TRUE(count_reaches(1));
  write_field(record.current_block, 7); // the worker sleeps and will not mend it for a while
  block out = sentinel();
  const auto start = clock::now();
  EXPECT_EQ(lib->copy_latest(out), -1);
  EXPECT_LT(clock::now() - start, 1s);
  EXPECT_TRUE(same_bits(out, sentinel()));
  lib->stop();
}

} // namespace
