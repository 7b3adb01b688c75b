// A steady start through a stall of the whole process (SIGSTOP for many periods, then SIGCONT):
// no burst of blocks to catch up, a count that jumps to the grid points passed, blocks whose
// samples are those of their counts, and the blocks after it on the grid of those before it.
#include "child_process_linux.hpp"
#include "sineblocks_host.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

// What the child's observer thread saw: each change of the count, with when it saw it.
struct observations {
  std::atomic<int> seen{0};
  std::atomic<int> wrong_samples{0}; // copies whose samples were not those of their count
  std::array<int32_t, 4096> count{};
  std::array<int64_t, 4096> at_ns{};
};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch())
      .count();
}

// Where `at` falls on the grid of `period` through `origin`, in (-period/2, period/2].
int64_t phase(int64_t at, int64_t origin, int64_t period) {
  int64_t offset = (at - origin) % period;
  if (offset < 0) {
    offset += period;
  }
  return offset > period / 2 ? offset - period : offset;
}

int64_t median(std::vector<int64_t> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

TEST(stopped_steady_run, comes_back_without_a_burst_and_on_the_same_grid) {
  constexpr int64_t period = std::chrono::nanoseconds(50ms).count();
  void *const shared = mmap(nullptr, sizeof(observations), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto *const seen = new (shared) observations;

  // The parent has no thread of its own here, so the child may make threads under any leg.
  const pid_t child = fork();
  if (child == 0) {
    sineblocks::library lib(LIBRARY);
    lib.start(50, 0, sineblocks::pacing::steady);
    block copied{};
    for (int32_t last = 0;;) {
      const int32_t count = lib.wait(last, 1000);
      const int n = seen->seen.load(std::memory_order_relaxed);
      if (count != last && n < static_cast<int>(seen->count.size())) {
        seen->at_ns[n] = now_ns();
        seen->count[n] = count;
        seen->seen.store(n + 1, std::memory_order_release);
        last = count;
        const auto copy = lib.copy_latest(copied);
        if (copy.count && !same_bits(copied, expected_block(static_cast<uint32_t>(*copy.count)))) {
          seen->wrong_samples.fetch_add(1);
        }
      }
    }
  }
  ASSERT_GT(child, 0);
  const auto observed = [&] { return seen->seen.load(std::memory_order_acquire); };
  ASSERT_TRUE(wait_until([&] { return observed() >= 8; }, 30s));
  const int64_t stopped_at = now_ns();
  kill(child, SIGSTOP);
  const int stopped_with = observed();
  // Twelve and a half periods: a pacing that restarted its rhythm at the SIGCONT would land half
  // a period off the grid.
  std::this_thread::sleep_for(std::chrono::nanoseconds(12 * period + period / 2));
  const int64_t resumed_at = now_ns();
  kill(child, SIGCONT);
  std::this_thread::sleep_for(std::chrono::nanoseconds(16 * period));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const int total = observed();

  // Block c is due at origin + (c - 1) * period: the origin as the blocks before the stall show
  // it, each seen a little after it was due.
  std::vector<int64_t> origins;
  for (int i = 0; i < stopped_with; ++i) {
    origins.push_back(seen->at_ns[i] - (seen->count[i] - 1) * period);
  }
  const int64_t origin = median(origins);
  const auto grid_points_passed = [&](int64_t at) { return (at - origin) / period + 1; };
  // The first block due after the stop. (The observer may have been stopped between a wait's
  // return and its note of the time: that block was published before the stall.)
  int before = 0;
  while (before < total && origin + (seen->count[before] - 1) * period <= stopped_at) {
    ++before;
  }

  // Right after the stall (which ends half a period off the grid): the newest due block, or the
  // one before it and then that one; no burst of the blocks the stall missed.
  int burst = 0;
  std::vector<int64_t> phases_before;
  std::vector<int64_t> phases_after;
  for (int i = 1; i < total; ++i) {
    const int64_t at = seen->at_ns[i];
    if (i >= before && at >= resumed_at && at < resumed_at + period / 4) {
      ++burst;
    }
    // Only changes of exactly one block: the observer saw that block's own publication.
    if (seen->count[i] == seen->count[i - 1] + 1) {
      if (i < before) {
        phases_before.push_back(phase(at, origin, period));
      } else if (at >= resumed_at + 2 * period) {
        phases_after.push_back(phase(at, origin, period));
      }
    }
  }
  std::printf("after SIGCONT:");
  for (int i = before; i < total && i < before + 6; ++i) {
    std::printf(" +%.1f ms (count %d, grid points %lld)",
                static_cast<double>(seen->at_ns[i] - resumed_at) / 1e6, seen->count[i],
                static_cast<long long>(grid_points_passed(seen->at_ns[i])));
  }
  std::printf("\n");
  ASSERT_GT(total, before) << "no block after the stall";
  EXPECT_LE(burst, 2) << "a burst to catch up";
  const int64_t behind = grid_points_passed(seen->at_ns[before]) - seen->count[before];
  // The newest due block or the one before it, give or take the observer's own lateness.
  EXPECT_TRUE(behind >= -1 && behind <= 1)
      << "the first count after the stall is " << seen->count[before] << ", "
      << grid_points_passed(seen->at_ns[before]) << " grid points passed";
  EXPECT_EQ(seen->wrong_samples.load(), 0) << "blocks whose samples are not their count's";
  ASSERT_GE(phases_after.size(), 5U) << "too few blocks after the stall";
  const int64_t drift = median(phases_after) - median(phases_before);
  std::printf("phase before %.2f ms, after %.2f ms\n",
              static_cast<double>(median(phases_before)) / 1e6,
              static_cast<double>(median(phases_after)) / 1e6);
  EXPECT_LE(std::abs(drift), period / 5) << "the stall moved the grid";
  munmap(shared, sizeof(observations));
}

} // namespace
