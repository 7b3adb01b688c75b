// The monitor's own logic: duration parsing, interval statistics, the rate by the count, the
// schedule error, the block check, the receiver's figures across the count's wrap, and the
// summary.
#include "count_rate.hpp"
#include "durations.hpp"
#include "interval_stats.hpp"
#include "run_report.hpp"
#include "status_line.hpp"
#include "stream_check.hpp"
#include "stream_receiver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct duration_case {
  const char *text;
  uint64_t microseconds; // ignored when `valid` is false
  bool valid;
  const char *refusal = ""; // a part of the message when `valid` is false
};

class durations : public ::testing::TestWithParam<duration_case> {};

TEST_P(durations, parse_exactly_or_refuse) {
  const duration_case c = GetParam();
  if (c.valid) {
    EXPECT_EQ(monitor::parse_microseconds(c.text), c.microseconds);
  } else {
    try {
      monitor::parse_microseconds(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &refused) {
      EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos) << refused.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    table, durations,
    ::testing::Values(duration_case{"10ms", 10000, true}, duration_case{"1.5ms", 1500, true},
                      duration_case{"250us", 250, true}, duration_case{"0", 0, true},
                      duration_case{"5s", 5000000, true}, duration_case{"0.000001s", 1, true},
                      duration_case{"4294967295ms", 4294967295000, true},
                      duration_case{"4294967295.999ms", 4294967295999, true},
                      duration_case{"4294967.295999s", 4294967295999, true},
                      duration_case{"4294967295999us", 4294967295999, true},
                      duration_case{"4294967.296s", 0, false, "too long: at most 4294967.295999s"},
                      duration_case{"4294967.5s", 0, false, "too long"},
                      duration_case{"4294967296ms", 0, false, "too long: at most 4294967.295999s"},
                      duration_case{"4294967296000us", 0, false, "too long"},
                      duration_case{"99999999999999999999999s", 0, false, "too long"},
                      duration_case{"1.5us", 0, false, "finer than a microsecond"},
                      duration_case{"10", 0, false, "needs a unit"},
                      duration_case{"ms", 0, false, "is not a duration"},
                      duration_case{"1..5ms", 0, false, "is not a duration"},
                      duration_case{"1.ms", 0, false, "is not a duration"},
                      duration_case{"-1ms", 0, false, "is not a duration"},
                      duration_case{"10 ms", 0, false, "unknown unit ' ms'"},
                      duration_case{"10m", 0, false,
                                    "unknown unit 'm': the units are s, ms and us, in lower case"},
                      duration_case{"10MS", 0, false, "unknown unit 'MS'"},
                      duration_case{"1e3us", 0, false, "unknown unit 'e3us'"},
                      duration_case{"", 0, false, "is not a duration"}),
    [](const auto &info) {
      std::string name = "case_" + std::to_string(info.index) + "_";
      for (const char *c = info.param.text; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

TEST(period_split, gives_whole_milliseconds_and_the_rest) {
  const auto fields = monitor::split_period(4294967295999);
  EXPECT_EQ(fields.period_ms, 4294967295U);
  EXPECT_EQ(fields.period_us, 999U);
  EXPECT_EQ(monitor::split_period(1500).period_ms, 1U);
  EXPECT_EQ(monitor::split_period(1500).period_us, 500U);
}

TEST(schedule_error, counts_against_one_block_at_once_and_one_per_whole_period_since) {
  struct row {
    bool steady;
    uint64_t period_us;
    int64_t count;
    uint64_t elapsed_us;
    std::optional<int64_t> error;
  };
  for (const row r : {row{true, 1000, 1, 999, 0}, row{true, 1000, 2, 1000, 0},
                      row{true, 1000, 2001, 2'000'500, 0}, row{true, 1000, 1990, 2'000'000, -11},
                      row{true, 20000, 3, 20000, 1}, row{true, 0, 5000, 1'000'000, std::nullopt},
                      row{false, 1000, 1990, 2'000'000, std::nullopt}}) {
    EXPECT_EQ(monitor::schedule_error_blocks(r.steady, r.period_us, r.count, r.elapsed_us), r.error)
        << r.count << " blocks in " << r.elapsed_us << " us";
  }
}

TEST(count_rate, counts_every_block_made_between_the_first_and_last_counts_seen) {
  using std::chrono::milliseconds;
  const monitor::clock_type::time_point t0{};
  struct row {
    const char *what;
    std::vector<std::pair<int32_t, milliseconds>> seen; // counts and when they were seen
    std::optional<double> hz;
  };
  const row rows[] = {
      {"nothing seen", {}, std::nullopt},
      {"only the first block, which comes at once", {{1, milliseconds(0)}}, std::nullopt},
      {"blocks missed between those seen",
       {{1, milliseconds(0)}, {3, milliseconds(2)}, {10, milliseconds(9)}},
       1000.0},
      {"across the 32-bit wrap", {{-5, milliseconds(0)}, {995, milliseconds(1000)}}, 1000.0},
      {"a first count seen late", {{7, milliseconds(0)}, {107, milliseconds(1000)}}, 100.0},
  };
  for (const row &r : rows) {
    monitor::count_rate rate;
    uint64_t block = 0;
    for (const auto &[count, at] : r.seen) {
      block = monitor::block_number(block, count);
      rate.observe(block, t0 + at);
    }
    ASSERT_EQ(rate.hz().has_value(), r.hz.has_value()) << r.what;
    if (r.hz) {
      EXPECT_NEAR(*rate.hz(), *r.hz, 1e-9) << r.what;
    }
  }
}

TEST(run_report, a_plot_that_could_not_be_written_fails_the_run_in_text_and_json) {
  monitor::stream_totals totals;
  totals.blocks = 10;
  monitor::run_report report;
  report.totals = &totals;
  ASSERT_TRUE(report.ok());
  report.plot_failure = "cannot write run.svg: Is a directory";
  EXPECT_FALSE(report.ok());
  const std::string text = report.to_text();
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1),
            "FAILED: cannot write run.svg: Is a directory\n");
  const nlohmann::json json = report.to_json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_EQ(json["failures"], nlohmann::json::array({"cannot write run.svg: Is a directory"}));
}

TEST(run_report, gives_a_steady_runs_lateness_percentiles_in_text_and_json) {
  monitor::stream_totals totals;
  totals.blocks = 100;
  for (int i = 1; i <= 100; ++i) {
    totals.lateness.add(i); // nearest rank: p50 50, p99 99, the maximum 100
  }
  monitor::run_report report;
  report.totals = &totals;
  report.steady = true;
  const nlohmann::json json = report.to_json();
  EXPECT_EQ(json["lateness_p50_us"], 50.0);
  EXPECT_EQ(json["lateness_p99_us"], 99.0);
  EXPECT_NE(report.to_text().find("lateness p50 0.050 ms, p99 0.099 ms"), std::string::npos)
      << report.to_text();
}

TEST(status_line, fits_its_width_in_the_readme_order_with_readable_labels) {
  monitor::stream_totals totals;
  totals.blocks = 119;
  for (int i = 0; i < 118; ++i) {
    totals.intervals.add(10132.0 + i % 7);
  }
  // The rate by the count (99.2/s), not by the intervals (98.7/s).
  totals.rate.observe(1, monitor::clock_type::time_point{});
  totals.rate.observe(119,
                      monitor::clock_type::time_point{} + std::chrono::microseconds(1'189'516));
  const monitor::status_figures figures{1.2, 5, 100.0, &totals};
  for (const size_t width : {size_t{0}, size_t{200}, size_t{79}}) {
    const std::string line = monitor::status_line(figures, width);
    if (width > 0) {
      EXPECT_LE(monitor::columns(line), width);
    }
    size_t at = 0;
    for (const char *figure :
         {"blocks 119", "99.2/s", "100.0/s", "mean 10.1", "p99 10.1", "missed 0", "mismatched 0"}) {
      const size_t found = line.find(figure, at);
      ASSERT_NE(found, std::string::npos)
          << figure << " missing or out of order at " << width << ": " << line;
      at = found;
    }
  }
}

TEST(intervals, nearest_rank_percentiles_and_overall_mean) {
  timing::interval_stats stats;
  for (int i = 1; i <= 100; ++i) {
    stats.add(i);
  }
  const auto all = stats.summary();
  EXPECT_DOUBLE_EQ(all.mean_us, 50.5);
  EXPECT_DOUBLE_EQ(all.p50_us, 50);
  EXPECT_DOUBLE_EQ(all.p99_us, 99);
  EXPECT_DOUBLE_EQ(all.max_us, 100);
  // The window takes the newest: 91..100.
  EXPECT_DOUBLE_EQ(stats.summary(10).p50_us, 95);
}

TEST(intervals, window_follows_the_ring_once_it_is_full) {
  timing::interval_stats stats;
  for (size_t i = 0; i < timing::interval_stats::KEPT + 5; ++i) {
    stats.add(i < timing::interval_stats::KEPT ? 1.0 : 7.0);
  }
  EXPECT_DOUBLE_EQ(stats.summary(5).p50_us, 7.0);
  EXPECT_DOUBLE_EQ(stats.summary(6).p99_us, 7.0);
  EXPECT_DOUBLE_EQ(stats.summary(6).p50_us, 7.0);
  EXPECT_EQ(stats.kept().size(), timing::interval_stats::KEPT);
}

// The wave's samples of block b of a run (b from 1, its wraps carried), from the platform's sin
// at run time, as the library's: a volatile argument keeps the compiler from working out sin of
// a constant itself, correctly rounded, where the platform's may differ.
std::array<double, BLOCK_SIZE> wave_block(uint64_t b) {
  std::array<double, BLOCK_SIZE> block;
  for (size_t j = 0; j < BLOCK_SIZE; ++j) {
    const volatile double argument =
        static_cast<double>(((b - 1) % 1000 * 1024 + j) % 1000) * 0.00628318;
    block[j] = std::sin(argument);
  }
  return block;
}

TEST(block_check, accepts_the_wave_and_rejects_a_one_ulp_change_anywhere) {
  // Blocks beginning at samples 0, 48 and 992 of the wave's period: block 84 runs through the
  // period's end twice.
  for (const uint64_t b : {uint64_t{1}, uint64_t{3}, uint64_t{84}}) {
    const std::array<double, BLOCK_SIZE> right = wave_block(b);
    EXPECT_TRUE(monitor::block_matches(b, right)) << "block " << b;
    EXPECT_FALSE(monitor::block_matches(b + 1, right)) << "block " << b;
    EXPECT_FALSE(b > 1 && monitor::block_matches(b - 1, right)) << "block " << b;
    for (const size_t j : {size_t{0}, size_t{7}, size_t{8}, size_t{500}, size_t{1023}}) {
      std::array<double, BLOCK_SIZE> changed = right;
      changed[j] = std::nextafter(changed[j], 2.0);
      EXPECT_FALSE(monitor::block_matches(b, changed)) << "block " << b << ", sample " << j;
    }
  }
  // sin(0) is +0.0: -0.0, equal to it as a number, is another bit pattern.
  std::array<double, BLOCK_SIZE> negative_zero = wave_block(1);
  negative_zero[0] = -0.0;
  EXPECT_FALSE(monitor::block_matches(1, negative_zero));
}

TEST(block_check, carries_the_count_past_its_32_bit_wrap) {
  constexpr uint64_t wrap = uint64_t{1} << 32;
  EXPECT_EQ(monitor::block_number(0, 1), 1U);
  EXPECT_EQ(monitor::block_number(7, 10), 10U);
  EXPECT_EQ(monitor::block_number(wrap - 1, -1 + 2), wrap + 1) << "count -1, then 1";
  EXPECT_EQ(monitor::block_number(wrap + 1, 6), wrap + 6);
  EXPECT_EQ(monitor::block_number(3 * wrap + 5, 9), 3 * wrap + 9);
  // Block 2^32 + 3 is not block 3: 2^32 * 1024 samples is 104 modulo 1000.
  std::array<double, BLOCK_SIZE> block;
  for (size_t j = 0; j < BLOCK_SIZE; ++j) {
    block[j] = std::sin(static_cast<double>(((wrap + 2) % 1000 * 1024 + j) % 1000) * 0.00628318);
  }
  EXPECT_TRUE(monitor::block_matches(wrap + 3, block));
  EXPECT_FALSE(monitor::block_matches(3, block));
}

TEST(stream_receiver, carries_the_count_across_its_wrap_into_every_figure) {
  constexpr uint64_t wrap = uint64_t{1} << 32;
  constexpr int64_t origin_ns = 5'000'000'000;
  constexpr int64_t period_ns = 1'000'000;
  monitor::stream_receiver receiver;
  receiver.follow_schedule(origin_ns, period_ns);
  struct arrival {
    int32_t count;
    uint64_t block; // its true number
    int64_t late_us;
  };
  // Seen first late in a run, then across the wrap, count 0 (block 2^32) never seen.
  const arrival arrivals[] = {
      {-2, wrap - 2, 10}, {-1, wrap - 1, 5}, {1, wrap + 1, 400}, {2, wrap + 2, 10}};
  uint64_t missed_before_the_wrap = 0;
  for (const arrival &a : arrivals) {
    const int64_t at_ns =
        origin_ns + static_cast<int64_t>(a.block - 1) * period_ns + a.late_us * 1000;
    const monitor::clock_type::time_point at{std::chrono::nanoseconds(at_ns)};
    EXPECT_EQ(
        receiver.take({sineblocks::copy_status::copied, a.count}, wave_block(a.block), at, at_ns),
        a.count);
    if (a.count == -1) {
      missed_before_the_wrap = receiver.totals().missed;
    }
  }
  const monitor::stream_totals &totals = receiver.totals();
  EXPECT_EQ(totals.blocks, 4U);
  EXPECT_EQ(totals.last_block_number, wrap + 2);
  EXPECT_EQ(totals.mismatched, 0U) << "the wave's phase past the wrap is the true block's";
  EXPECT_EQ(totals.missed - missed_before_the_wrap, 1U) << "count 0 alone was missed";
  EXPECT_EQ(totals.intervals.count(), 2U) << "intervals only between consecutive blocks";
  ASSERT_TRUE(totals.rate_hz().has_value());
  EXPECT_NEAR(*totals.rate_hz(), 1000.0, 1e-6) << "4 blocks in 4 ms, by the count";
  const timing::interval_summary lateness = totals.lateness.summary();
  EXPECT_DOUBLE_EQ(lateness.p50_us, 10);
  EXPECT_DOUBLE_EQ(lateness.p99_us, 400) << "each block's due time from its true number";
}

} // namespace
