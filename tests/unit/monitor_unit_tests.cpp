// The monitor's own logic: duration parsing, the advice for an unknown option, interval
// statistics, the rate by the count, the schedule error, the block check, the receiver's figures
// across the count's wrap and its jumps, the summary, text fitted to a width, and the terminal's
// width.
#include "../host/wave.h"
#include "count_rate.hpp"
#include "durations.hpp"
#include "fitted_text.hpp"
#include "interval_stats.hpp"
#include "monitor_clock.hpp"
#include "option_advice.hpp"
#include "os/receiver_priority.hpp"
#include "os/terminal.hpp"
#include "run_report.hpp"
#include "status_line.hpp"
#include "stream_check.hpp"
#include "stream_receiver.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// One row of the parsing table. Rows that parse leave `refusal` at its default, and refused rows
// put 0 in `microseconds`, which the test then does not read.
struct duration_case {
  const char *text;
  uint64_t microseconds; // ignored when `valid` is false
  bool valid;
  const char *refusal = ""; // a part of the message when `valid` is false
};

class durations : public ::testing::TestWithParam<duration_case> {};

// Runs once for each row of the table below. A valid text must give exactly the listed number of
// microseconds, with no tolerance, so a parser that rounded a fraction would fail here.
TEST_P(durations, parse_exactly_or_refuse) {
  const duration_case c = GetParam();
  if (c.valid) {
    EXPECT_EQ(monitor::parse_microseconds(c.text), c.microseconds);
  } else {
    // A try block rather than EXPECT_THROW, since the wording of the message is under test too.
    // ADD_FAILURE records a failure without throwing, so the handler below does not swallow it,
    // and an exception of another type leaves the body and fails the test.
    try {
      monitor::parse_microseconds(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &refused) {
      EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos) << refused.what();
    }
  }
}

// The limit is 4294967295 ms plus 999 us, 4294967295999 us in all, and it is approached from both
// sides in several units: 4294967.295999s is taken, while 4294967.296s, one microsecond more, is
// refused. Zero may stand without a unit, but 10 may not. The row of 23 nines is larger than 64
// bits can hold, so it must be refused as too long rather than wrap to a small value.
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
      // GoogleTest wants unique names of letters, digits and underscores. The index keeps names
      // apart whatever the replacement below makes of the text, and gives the empty text a name of
      // its own: the second row, 1.5ms, becomes case_1_1_5ms.
      std::string name = "case_" + std::to_string(info.index) + "_";
      for (const char *c = info.param.text; *c != '\0'; ++c) {
        // The cast matters where char is signed: isalnum is undefined for a negative value other
        // than EOF.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

// The split is a division by 1000 with its remainder: 1500 us is 1 ms and 500 us. The longest
// period gives 4294967295 ms, the largest value of 32 bits, so a quotient cut short or rounded up
// would show here.
TEST(period_split, gives_whole_milliseconds_and_the_rest) {
  const auto fields = monitor::split_period(4294967295999);
  EXPECT_EQ(fields.period_ms, 4294967295U);
  EXPECT_EQ(fields.period_us, 999U);
  EXPECT_EQ(monitor::split_period(1500).period_ms, 1U);
  EXPECT_EQ(monitor::split_period(1500).period_us, 500U);
}

// As a person writes it, and as the options take it but for the space.
TEST(exact_duration, takes_the_unit_a_person_writes_with_the_decimals_it_needs) {
  const std::pair<double, const char *> rows[] = {
      {1'000'000, "1 s"},        {1'500'000, "1.5 s"},
      {1'000'001, "1.000001 s"}, {4294967295999, "4294967.295999 s"},
      {999'999, "999.999 ms"},   {1000, "1 ms"},
      {1500, "1.5 ms"},          {10'000, "10 ms"},
      {999, "999 us"},           {100, "100 us"},
      {0.25, "0.25 us"},
  };
  for (const auto &[microseconds, text] : rows) {
    EXPECT_EQ(monitor::exact_duration(microseconds, "us"), text) << microseconds;
  }
  EXPECT_EQ(monitor::exact_duration(250, "\u00b5s"), "250 \u00b5s");
}

// The count against 1 + floor(elapsed / period) since the origin, but for the blocks due within
// the catch-up window before the reading (one period, at least 1 ms), which a worker on its
// schedule may still be serving: a run of whole periods reads its count at a due time.
TEST(schedule_error, counts_against_the_grid_but_for_the_blocks_still_on_their_way) {
  struct row {
    const char *what;
    bool steady;
    uint64_t period_us;
    int64_t count;
    int64_t elapsed_us;
    std::optional<int64_t> error;
  };
  const row rows[] = {
      {"the first block, due at once", true, 1000, 1, 999, 0},
      {"the second, at its due time", true, 1000, 2, 1000, 0},
      {"between due times", true, 1000, 2001, 2'000'500, 0},
      {"a block ahead of the grid", true, 20000, 3, 20000, 1},
      {"1 s of 10 ms read 0.7 ms after block 101 was due", true, 10000, 100, 1'000'700, 0},
      {"block 101 due longer ago than a period", true, 10000, 100, 1'010'000, -2},
      {"10 blocks of 100 us due within the last millisecond", true, 100, 9991, 1'000'000, 0},
      {"11 blocks of 100 us", true, 100, 9990, 1'000'000, -11},
      {"11 blocks of 1 ms", true, 1000, 1990, 2'000'000, -11},
      {"back to back, no grid", true, 0, 5000, 1'000'000, std::nullopt},
      {"relative pacing, no grid", false, 1000, 1990, 2'000'000, std::nullopt},
  };
  for (const row &r : rows) {
    EXPECT_EQ(monitor::schedule_error_blocks(r.steady, r.period_us, r.count, r.elapsed_us * 1000),
              r.error)
        << r.what;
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
      // The count as the record holds it, a signed 32-bit count that wraps modulo 2^32.
      {"across -1 to 0",
       {{-5, milliseconds(0)},
        {-1, milliseconds(4)},
        {0, milliseconds(5)},
        {995, milliseconds(1000)}},
       1000.0},
      {"across INT32_MAX to INT32_MIN",
       {{INT32_MAX - 4, milliseconds(0)},
        {INT32_MAX, milliseconds(4)},
        {INT32_MIN, milliseconds(5)},
        {INT32_MIN + 995, milliseconds(1000)}},
       1000.0},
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

// The same report is judged before and after `plot_failure` is set, so the change of `ok()` can
// come from that field alone. The report holds a pointer to the totals, which must therefore
// outlive it.
TEST(run_report, a_plot_that_could_not_be_written_fails_the_run_in_text_and_json) {
  monitor::stream_totals totals;
  totals.blocks = 10;
  monitor::run_report report;
  report.totals = &totals;
  ASSERT_TRUE(report.ok());
  report.plot_failure = "cannot write run.svg: Is a directory";
  EXPECT_FALSE(report.ok());
  const std::string text = report.to_text();
  // Cuts out the last line. The search starts at size - 2 to step over the newline that ends the
  // text, finds the one before it, and the line begins just after that. The failure must thus be
  // the final line, newline included.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1),
            "FAILED: cannot write run.svg: Is a directory\n");
  const nlohmann::json json = report.to_json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_EQ(json["failures"], nlohmann::json::array({"cannot write run.svg: Is a directory"}));
}

// The samples go in as microseconds. JSON gives them in that unit, the text in milliseconds with
// three decimals, so the median of 50 appears as 50.0 in the one and 0.050 ms in the other.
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
  EXPECT_EQ(json["lateness_max_us"], 100.0);
  EXPECT_NE(report.to_text().find("lateness p50 0.050 ms, p99 0.099 ms, max 0.100 ms"),
            std::string::npos)
      << report.to_text();
}

// A relative run falls below the asked rate by its wake-ups' lateness; its summary says so and
// names the option that keeps the rate. A steady run keeps it, and period 0 asks for no rate.
TEST(run_report, names_the_steady_pacing_after_a_relative_run_only) {
  // The newline belongs to the text searched for, so the sentence must also end its line.
  const std::string line = "relative pacing: wake-up lateness slows the rate; --steady keeps the "
                           "asked rate\n";
  struct pacing_case {
    bool steady;
    uint64_t period_us;
    bool said;
  };
  // Of the four combinations of pacing and period, these three are enough to show that both
  // conditions count: the line appears for a relative run with a period, and goes when either the
  // pacing or the period changes.
  for (const pacing_case c : {pacing_case{false, 10000, true}, pacing_case{true, 10000, false},
                              pacing_case{false, 0, false}}) {
    monitor::stream_totals totals;
    totals.blocks = 10;
    monitor::run_report report;
    report.totals = &totals;
    report.steady = c.steady;
    report.period_us = c.period_us;
    const std::string text = report.to_text();
    EXPECT_EQ(text.find(line) != std::string::npos, c.said)
        << "steady " << c.steady << ", period " << c.period_us << ":\n"
        << text;
  }
}

// Figures of a long run, each as wide as an hour's soak makes it.
monitor::stream_totals soak_totals(bool steady) {
  // The jump figures and the lateness are filled in for a steady run alone, in step with
  // `scheduled`, which marks the totals as having a schedule.
  monitor::stream_totals totals;
  totals.blocks = 35'995'000;
  totals.missed = 4321;
  totals.overtaken = 12;
  totals.scheduled = steady;
  totals.jumps = steady ? 1234 : 0;
  totals.jumped = steady ? 5678 : 0;
  totals.largest_jump = steady ? 7 : 0;
  // The last interval is over a second, 1234.568 ms when printed, so that the maximum takes up as
  // many columns as a bad stall would give it.
  for (const double interval : {99.5, 100.0, 1'234'567.891}) {
    totals.intervals.add(interval);
  }
  totals.received_span = std::chrono::seconds(3600);
  // The rate comes from these two sightings and not from `blocks`: 35'998'999 blocks in 3600 s is
  // 9999.7 a second, the figure the summary test expects, whereas the blocks received would give
  // 9998.6.
  totals.rate.observe(1, monitor::clock_type::time_point{});
  totals.rate.observe(35'999'000, monitor::clock_type::time_point{} + std::chrono::seconds(3600));
  if (steady) {
    for (const double late : {60.0, 250.0, 1'234'567.891}) {
      totals.lateness.add(late);
    }
  }
  return totals;
}

TEST(run_report, every_line_of_the_summary_fits_80_columns) {
  const monitor::stream_totals relative = soak_totals(false);
  const monitor::stream_totals steady = soak_totals(true);
  monitor::run_report polled;
  polled.polled = true;
  polled.period_us = 10000;
  polled.elapsed_s = 3600.004;
  polled.cpu_percent = 99.99;
  polled.totals = &relative;
  monitor::run_report realtime;
  realtime.steady = true;
  realtime.period_us = 100;
  realtime.elapsed_s = 3600.004;
  realtime.cpu_percent = 12.34;
  realtime.totals = &steady;
  realtime.schedule_error = -123;
  realtime.realtime = true;
  realtime.receiver_priority = std::string("SCHED_FIFO 9");
  // Polling, the receiver is left at normal priority: its loop never sleeps.
  monitor::run_report polling_realtime = realtime;
  polling_realtime.polled = true;
  polling_realtime.receiver_priority.reset();
  monitor::run_report refused;
  refused.elapsed_s = 2;
  refused.totals = &relative;
  refused.realtime = false;
  struct row {
    const char *what;
    const monitor::run_report &report;
    std::vector<const char *> lines; // that the summary holds
  };
  const row rows[] = {
      {"relative, 10 ms, polling",
       polled,
       {"35995000 blocks received in 3600.00 s (polling), period 10 ms, relative pacing",
        "rate 9999.7 blocks/s by the count, asked 100.0/s"}},
      {"steady, 100 us, a real-time worker and receiver",
       realtime,
       {"35995000 blocks received in 3600.00 s (waiting), period 100 us, steady pacing",
        "worker jumps 1234, passing 5678 blocks, the largest by 7 (odd count moves)",
        "real-time worker: granted; receiver SCHED_FIFO 9, just below it"}},
      {"steady, 100 us, a real-time worker, polling",
       polling_realtime,
       {"real-time worker: granted; receiver at normal priority, as it polls"}},
      {"back to back, real-time refused",
       refused,
       {"35995000 blocks received in 2.00 s (waiting), back to back", monitor::REALTIME_REFUSED}},
  };
  for (const row &r : rows) {
    const std::string text = r.report.to_text();
    for (const char *line : r.lines) {
      EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << r.what << ":\n" << text;
    }
    for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
      EXPECT_LE(monitor::columns(text.substr(begin, end - begin)), 80U) << r.what << ":\n" << text;
    }
  }
}

// The five worker and miss figures are set apart from each other in the totals, so a swapped key
// shows: 1234 jumps passed 5678 blocks, while 4321 were missed by the monitor.
TEST(run_report, tells_the_workers_jumps_and_the_mean_between_blocks_received_in_json) {
  const monitor::stream_totals steady = soak_totals(true);
  const monitor::stream_totals relative = soak_totals(false);
  monitor::run_report report;
  report.steady = true;
  report.period_us = 100;
  report.totals = &steady;
  nlohmann::json json = report.to_json();
  EXPECT_EQ(json["missed"], 4321);
  EXPECT_EQ(json["jumps"], 1234);
  EXPECT_EQ(json["jumped"], 5678);
  EXPECT_EQ(json["largest_jump"], 7);
  // The mean spreads the received span over the gaps between blocks, one fewer than the blocks:
  // 3600 s over 35'994'999 gaps, about 100.01 us. It differs from the mean of `intervals`, which
  // here holds three made-up values.
  EXPECT_NEAR(json["received_interval_mean_us"].get<double>(), 3600e6 / 35'994'999, 1e-6);
  // Without a schedule the worker does not jump: every block passed is a miss.
  report.totals = &relative;
  report.steady = false;
  json = report.to_json();
  // Null, not 0, so a reader can tell "does not apply" from "none happened". The object is not
  // const, so operator[] also yields null for a key that is absent, and either form is accepted.
  EXPECT_TRUE(json["jumps"].is_null() && json["jumped"].is_null() && json["largest_jump"].is_null())
      << json.dump();
}

// A run 1.2 s into 5 s at 10 ms: its figures, and a steady one's lateness and jumps.
monitor::stream_totals live_totals(bool steady) {
  // The values are picked so that similar figures print differently. The 118 intervals cycle
  // through 10132 to 10138 us, with mean 10.135 ms and p99 10.138 ms. The lateness runs from 80 to
  // 198 us: nearest rank puts p50 at the 60th of 119 values, 139 us, and p99 at the 118th, 197 us.
  monitor::stream_totals totals;
  totals.blocks = 119;
  for (int i = 0; i < 118; ++i) {
    totals.intervals.add(10132.0 + i % 7);
  }
  // The rate by the count (99.2/s), not by the intervals (98.7/s).
  totals.rate.observe(1, monitor::clock_type::time_point{});
  // 118 blocks in 1.189516 s make 99.2 a second; the inverse of the mean interval would be 98.7,
  // so the printed rate tells which source was used.
  totals.rate.observe(119,
                      monitor::clock_type::time_point{} + std::chrono::microseconds(1'189'516));
  totals.scheduled = steady;
  if (steady) {
    totals.jumps = 2;
    for (int i = 0; i < 119; ++i) {
      totals.lateness.add(80.0 + i);
    }
  }
  return totals;
}

// The figures a line of each width must show, in the order docs/monitor.md gives: at 79 columns
// (an 80-column terminal) a steady run keeps its lateness and jumps, what --steady is for.
TEST(status_line, fits_its_width_in_the_readme_order_and_keeps_the_figures_of_the_mode) {
  struct row {
    bool steady;
    size_t width;
    std::vector<const char *> figures;
  };
  const row rows[] = {
      {false,
       200,
       {"blocks received 119", "99.2/s", "100.0/s", "mean 10.1", "p99 10.1", "missed 0",
        "mismatched 0", "overtaken 0"}},
      {false,
       79,
       {"blocks 119", "99.2/s", "100.0/s", "mean 10.1", "p99 10.1", "missed 0", "mismatched 0"}},
      {true, 79, {"blocks 119", "missed 0", "jumps 2", "mismatched 0", "late p99 0.20 ms"}},
      {true, 40, {"blocks 119", "missed 0", "mismatched 0"}},
  };
  for (const row &r : rows) {
    const monitor::stream_totals totals = live_totals(r.steady);
    const std::string line = monitor::status_line({1.2, 5, 100.0, &totals}, r.width);
    EXPECT_LE(monitor::columns(line), r.width) << line;
    size_t at = 0;
    for (const char *figure : r.figures) {
      const size_t found = line.find(figure, at);
      ASSERT_NE(found, std::string::npos)
          << figure << " missing or out of order at " << r.width << ": " << line;
      at = found;
    }
  }
}

// A wider terminal never shows less of the progress bar: it takes the room before the figures'
// long forms do.
TEST(status_line, a_wider_line_never_narrows_the_progress_bar) {
  for (const bool steady : {false, true}) {
    const monitor::stream_totals totals = live_totals(steady);
    size_t widest = 0;
    for (size_t width = 40; width <= 300; ++width) {
      const std::string line = monitor::status_line({1.2, 5, 100.0, &totals}, width);
      const size_t bar = line.starts_with("[") ? line.find(']') - 1 : 0;
      EXPECT_GE(bar, widest) << (steady ? "steady, " : "relative, ") << width
                             << " columns: " << line;
      widest = std::max(widest, bar);
    }
    EXPECT_EQ(widest, 24U);
  }
}

// A run until Ctrl-C has no progress to show, only its time so far: to a tenth of a second, so
// that 1.5 s does not read as 1 s.
TEST(status_line, a_run_without_an_end_shows_its_time_to_a_tenth_of_a_second) {
  const monitor::stream_totals totals = live_totals(false);
  for (const auto &[elapsed_s, shown] :
       {std::pair{1.5, "1.5 s "}, std::pair{0.96, "1.0 s "}, std::pair{59.94, "59.9 s "}}) {
    EXPECT_TRUE(monitor::status_line({elapsed_s, 0, 100.0, &totals}, 79).starts_with(shown))
        << monitor::status_line({elapsed_s, 0, 100.0, &totals}, 79);
    EXPECT_TRUE(monitor::status_log({elapsed_s, 0, 100.0, &totals}, 80).starts_with(shown))
        << monitor::status_log({elapsed_s, 0, 100.0, &totals}, 80);
  }
}

TEST(status_line, a_log_gets_every_figure_in_its_long_form_in_lines_of_80_columns) {
  const monitor::stream_totals totals = live_totals(true);
  const std::string log = monitor::status_log({1.2, 5, 100.0, &totals}, 80);
  size_t at = 0;
  for (const char *figure :
       {"[#####", "24%", "blocks received 119", "rate 99.2/s (asked 100.0/s)",
        "interval (consecutive blocks) mean 10.135 ms, p99 10.138 ms", "missed 0", "jumps 2",
        "mismatched 0", "overtaken 0", "lateness p50 0.139 ms, p99 0.197 ms"}) {
    const size_t found = log.find(figure, at);
    ASSERT_NE(found, std::string::npos) << figure << " missing or out of order: " << log;
    at = found;
  }
  for (size_t begin = 0, end; begin <= log.size(); begin = end + 1) {
    end = std::min(log.find('\n', begin), log.size());
    EXPECT_LE(monitor::columns(log.substr(begin, end - begin)), 80U) << log;
  }
}

// Nearest rank picks a value that was really added and never interpolates: for 1 to 100 the median
// is the 50th value, 50, though the mean is 50.5. In the window of ten, 91 to 100, it is the 5th
// value, 95.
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

// The five values of 7.0 arrive when the ring is full and replace the five oldest. A window of 5
// must hold just those. A window of 6 adds one 1.0, and its median, the 3rd of the sorted six, is
// still 7.0. A window counted from the end of the storage rather than from the newest value would
// give 1.0.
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

// What the live status is shown from: the newest intervals, past the ring's wrap, and the mean
// and maximum of them all.
TEST(intervals, a_copy_of_the_newest_summarises_them_as_the_whole_does) {
  timing::interval_stats stats;
  for (size_t i = 0; i < timing::interval_stats::KEPT + 3; ++i) {
    // One huge interval near the start, far older than the windows below reach, shows whether the
    // maximum covers the whole run or the window alone.
    stats.add(i == 5 ? 1e6 : static_cast<double>(i % 1000));
  }
  // Three values are added after the ring is full, so windows of 1 and 3 lie within them, while
  // windows of 4 and 1000 also reach back to values from before the wrap.
  for (const size_t window : {size_t{1}, size_t{3}, size_t{4}, size_t{1000}}) {
    const timing::interval_summary whole = stats.summary(window);
    // The copy holds just the window, yet must report the mean, maximum and count of the whole
    // run, so those have to be carried over and not worked out again from the values copied. The
    // comparisons are exact for the same reason.
    const timing::interval_summary copied = stats.newest(window).summary();
    EXPECT_EQ(copied.mean_us, whole.mean_us) << window;
    EXPECT_EQ(copied.p50_us, whole.p50_us) << window;
    EXPECT_EQ(copied.p99_us, whole.p99_us) << window;
    EXPECT_EQ(copied.max_us, 1e6) << window;
    EXPECT_EQ(stats.newest(window).count(), stats.count()) << window;
  }
}

// The wave's samples of block b of a run (b from 1, its wraps carried).
std::array<double, BLOCK_SIZE> wave_block(uint64_t b) {
  std::array<double, BLOCK_SIZE> block;
  for (uint32_t j = 0; j < BLOCK_SIZE; ++j) {
    block[j] = wave_sample(b, j);
  }
  return block;
}

// The check compares bit patterns, so both the right phase and the exact value of each sample
// count.
TEST(block_check, accepts_the_wave_and_rejects_a_one_ulp_change_anywhere) {
  // Blocks beginning at samples 0, 48 and 992 of the wave's period: block 84 runs through the
  // period's end twice.
  for (const uint64_t b : {uint64_t{1}, uint64_t{3}, uint64_t{84}}) {
    const std::array<double, BLOCK_SIZE> right = wave_block(b);
    EXPECT_TRUE(monitor::block_matches(b, right)) << "block " << b;
    EXPECT_FALSE(monitor::block_matches(b + 1, right)) << "block " << b;
    // The neighbouring blocks begin 24 samples earlier or later in the wave and must be told
    // apart. The test on b keeps block 0 from being asked about, as numbers start at 1.
    EXPECT_FALSE(b > 1 && monitor::block_matches(b - 1, right)) << "block " << b;
    for (const size_t j : {size_t{0}, size_t{7}, size_t{8}, size_t{500}, size_t{1023}}) {
      std::array<double, BLOCK_SIZE> changed = right;
      // No sine exceeds 1, so a step towards 2.0 always moves to the next larger double and never
      // leaves the sample as it was.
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
  const std::array<double, BLOCK_SIZE> block = wave_block(wrap + 3);
  EXPECT_TRUE(monitor::block_matches(wrap + 3, block));
  EXPECT_FALSE(monitor::block_matches(3, block));
}

TEST(stream_receiver, carries_the_count_across_its_wrap_into_every_figure) {
  constexpr uint64_t wrap = uint64_t{1} << 32;
  constexpr int64_t origin_ns = 5'000'000'000;
  constexpr int64_t period_ns = 1'000'000;
  monitor::stream_receiver receiver;
  // Block b falls due at the origin plus (b - 1) periods. It is set before the first block is
  // taken, so that each arrival below is measured against it.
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
    // Places the arrival by its true block number. If the receiver used the bare count after the
    // wrap, count 1 would be due at the origin and its lateness would be more than a month instead
    // of 400 us.
    const int64_t at_ns =
        origin_ns + static_cast<int64_t>(a.block - 1) * period_ns + a.late_us * 1000;
    const monitor::clock_type::time_point at{std::chrono::nanoseconds(at_ns)};
    EXPECT_EQ(
        receiver.take({sineblocks::copy_status::copied, a.count}, wave_block(a.block), at, at_ns),
        a.count);
    // Whatever the receiver counts as missed for the blocks before it first looked is already in
    // this figure, so the difference taken after the loop isolates what was missed across the
    // wrap.
    if (a.count == -1) {
      missed_before_the_wrap = receiver.totals().missed;
    }
  }
  const monitor::stream_totals &totals = receiver.totals();
  EXPECT_EQ(totals.blocks, 4U);
  EXPECT_EQ(totals.last_block_number, wrap + 2);
  EXPECT_EQ(totals.mismatched, 0U) << "the wave's phase past the wrap is the true block's";
  EXPECT_EQ(totals.missed - missed_before_the_wrap, 1U) << "count 0 alone was missed";
  // The two are from count -2 to -1 and from 1 to 2. The move from -1 to 1 passes over a block, so
  // its time is no interval between neighbours.
  EXPECT_EQ(totals.intervals.count(), 2U) << "intervals only between consecutive blocks";
  ASSERT_TRUE(totals.rate_hz().has_value());
  EXPECT_NEAR(*totals.rate_hz(), 1000.0, 1e-6) << "4 blocks in 4 ms, by the count";
  // Sorted, the four are 5, 10, 10 and 400 us: nearest rank takes the 2nd for p50 and the 4th for
  // p99.
  const timing::interval_summary lateness = totals.lateness.summary();
  EXPECT_DOUBLE_EQ(lateness.p50_us, 10);
  EXPECT_DOUBLE_EQ(lateness.p99_us, 400) << "each block's due time from its true number";
}

// The worker moves the count by odd numbers only: in a steady run an odd move by more than one is
// its jump, an even one holds a miss of the monitor's; under debuter's pacing every move by more
// than one is the monitor's.
TEST(stream_receiver, tells_the_workers_jumps_from_its_own_misses) {
  struct arrival {
    int32_t count;
    int64_t at_us;
  };
  // The times keep to one block per 100 us, so the moves of the count are what differs: by 1, 3,
  // 2, 1, 5, 4 and 1.
  const arrival arrivals[] = {{1, 0},   {2, 100},   {5, 400},   {7, 600},
                              {8, 700}, {13, 1200}, {17, 1600}, {18, 1700}};
  for (const bool steady : {true, false}) {
    // A new receiver for each pacing, so its totals start from nothing. It learns that the run is
    // steady solely through `follow_schedule`.
    monitor::stream_receiver receiver;
    if (steady) {
      receiver.follow_schedule(0, 100'000);
    }
    for (const arrival &a : arrivals) {
      const monitor::clock_type::time_point at{std::chrono::microseconds(a.at_us)};
      receiver.take({sineblocks::copy_status::copied, a.count},
                    wave_block(static_cast<uint64_t>(a.count)), at, a.at_us * 1000);
    }
    const monitor::stream_totals &totals = receiver.totals();
    EXPECT_EQ(totals.mismatched, 0U);
    if (steady) {
      EXPECT_EQ(totals.jumps, 2U) << "by 3 (2 to 5) and by 5 (8 to 13)";
      // Blocks passed, not the size of the moves: a move by 3 passes 2 and a move by 5 passes 4.
      // `largest_jump` below is the move itself, 5.
      EXPECT_EQ(totals.jumped, 6U);
      EXPECT_EQ(totals.largest_jump, 5U);
      EXPECT_EQ(totals.missed, 4U) << "by 2 (5 to 7) and by 4 (13 to 17)";
    } else {
      EXPECT_EQ(totals.jumps, 0U);
      // The same four moves, all charged to the monitor: 2 + 1 + 4 + 3 blocks passed.
      EXPECT_EQ(totals.missed, 10U);
    }
    EXPECT_DOUBLE_EQ(totals.intervals.summary().mean_us, 100) << "1 to 2, 7 to 8, 17 to 18";
    ASSERT_TRUE(totals.received_interval_mean_us().has_value());
    // Eight blocks received over 1700 us have seven gaps, about 243 us each, while the mean above
    // takes in consecutive blocks alone and stays at 100.
    EXPECT_DOUBLE_EQ(*totals.received_interval_mean_us(), 1700.0 / 7);
  }
}

// A steady run's moves the split above gets wrong most easily: the move from no block to the
// first one received, and a smaller jump after the largest.
TEST(stream_receiver,
     counts_a_steady_runs_blocks_before_the_first_as_missed_and_keeps_the_largest_jump) {
  struct row {
    const char *what;
    std::vector<int32_t> counts; // received in turn, block c at c * 100 us
    uint64_t missed;
    uint64_t jumps;
    uint64_t jumped;
    uint64_t largest_jump;
  };
  const row rows[] = {
      {"first received at count 7, an odd move from none", {7, 8, 9}, 6, 0, 0, 0},
      {"by 5, then by 3", {1, 2, 7, 8, 11, 12}, 0, 2, 6, 5},
  };
  for (const row &r : rows) {
    monitor::stream_receiver receiver;
    receiver.follow_schedule(0, 100'000);
    for (const int32_t count : r.counts) {
      const monitor::clock_type::time_point at{std::chrono::microseconds(count * 100)};
      receiver.take({sineblocks::copy_status::copied, count},
                    wave_block(static_cast<uint64_t>(count)), at, int64_t{count} * 100'000);
    }
    const monitor::stream_totals &totals = receiver.totals();
    EXPECT_EQ(totals.missed, r.missed) << r.what;
    EXPECT_EQ(totals.jumps, r.jumps) << r.what;
    EXPECT_EQ(totals.jumped, r.jumped) << r.what;
    EXPECT_EQ(totals.largest_jump, r.largest_jump) << r.what;
  }
}

// The intervals are the monitor's receipts of consecutive blocks; the mean over all its receipts
// differs, and is given, only where blocks were passed between two of them.
TEST(run_report, says_what_the_intervals_measure_and_gives_the_receipts_mean_only_past_a_pass) {
  struct row {
    const char *what;
    bool steady;
    std::vector<int32_t> counts; // received in turn, each at its count * 100 us
    const char *receipts_mean;   // the line of it, or null for none
  };
  const row rows[] = {
      {"every block received", false, {1, 2, 3, 4}, nullptr},
      {"the first block received late, then every one", true, {7, 8, 9}, nullptr},
      {"a block missed",
       false,
       {1, 2, 4, 5},
       "  mean 0.133 ms between all its receipts in turn, passed blocks included\n"},
      {"a steady worker's jump",
       true,
       {1, 2, 5, 6},
       "  mean 0.167 ms between all its receipts in turn, passed blocks included\n"},
      {"no two consecutive",
       false,
       {1, 3, 5},
       "  mean 0.200 ms between all its receipts in turn, passed blocks included\n"},
  };
  for (const row &r : rows) {
    monitor::stream_receiver receiver;
    if (r.steady) {
      receiver.follow_schedule(0, 100'000);
    }
    for (const int32_t count : r.counts) {
      const monitor::clock_type::time_point at{std::chrono::microseconds(count * 100)};
      receiver.take({sineblocks::copy_status::copied, count},
                    wave_block(static_cast<uint64_t>(count)), at, int64_t{count} * 100'000);
    }
    monitor::run_report report;
    report.totals = &receiver.totals();
    report.steady = r.steady;
    report.period_us = 100;
    const std::string text = report.to_text();
    const bool consecutive = receiver.totals().intervals.count() > 0;
    EXPECT_EQ(
        text.find("\n  between the monitor's receipts of consecutive blocks (counts n and n + "
                  "1)\n") != std::string::npos,
        consecutive)
        << r.what << ":\n"
        << text;
    if (r.receipts_mean != nullptr) {
      EXPECT_NE(text.find(r.receipts_mean), std::string::npos) << r.what << ":\n" << text;
    } else {
      EXPECT_EQ(text.find("between all its receipts"), std::string::npos) << r.what << ":\n"
                                                                          << text;
    }
  }
}

TEST(option_advice, names_the_option_meant_only_when_one_is_close) {
  const std::vector<std::string> known = {"-h",         "--help",     "--version", "--library",
                                          "--period",   "--duration", "--poll",    "--steady",
                                          "--realtime", "--json",     "--quiet",   "--plot"};
  const std::pair<const char *, std::optional<std::string>> rows[] = {
      {"--durations", "--duration"}, // one letter extra
      {"--peroid", "--period"},      // two swapped
      {"--peroid=5ms", "--period"},  // the value left out
      {"--jsno", "--json"},
      {"--Steady", "--steady"},
      {"--lib", "--library"}, // the start of one option alone
      {"--pol", "--poll"},
      {"-d", "--duration"},
      {"--p", std::nullopt}, // the start of three
      {"-x", std::nullopt},  // one letter from -h, but a letter is no slip
      {"--frobnicate", std::nullopt},
      {"--verbose", std::nullopt}, // four from --version
      {"--polt", std::nullopt},    // one slip from --poll and one from --plot: no guess
  };
  for (const auto &[typed, meant] : rows) {
    EXPECT_EQ(monitor::nearest_option(typed, known), meant) << typed;
  }
  const std::pair<std::vector<std::string>, const char *> lines[] = {
      {{"--durations", "2s"}, "unknown option --durations: did you mean --duration?"},
      {{"2s", "--frobnicate"}, "unknown option --frobnicate (--help lists the options)"},
      {{"--peroid=5ms"}, "unknown option --peroid: did you mean --period?"},
      {{"ms"}, "unexpected argument 'ms' (--help lists the options)"},
  };
  for (const auto &[extras, line] : lines) {
    EXPECT_EQ(monitor::unexpected_arguments(extras, known), line);
  }
}

// What the parser would refuse in its own words, in the monitor's: a value option given twice or
// without its value, a flag given one. The value is the next argument, whatever it looks like.
TEST(option_advice, names_an_option_given_wrongly) {
  const std::vector<monitor::option_form> known = {{"--period", "DURATION"},
                                                   {"--plot", "FILE.svg"},
                                                   {"--quiet", std::nullopt},
                                                   {"-h", std::nullopt}};
  const std::pair<std::vector<std::string>, std::optional<std::string>> rows[] = {
      {{"--period", "5ms", "--quiet", "--quiet"}, std::nullopt}, // a flag twice is the flag
      {{"--period=5ms", "--plot", "--period"}, std::nullopt},    // the plot's file
      {{"--frobnicate=2", "--", "--period"}, std::nullopt},      // not the monitor's to say
      {{"--period", "5ms", "--period=10ms"}, "--period is given more than once: give it once"},
      {{"--quiet=no", "--period"}, "--quiet takes no value"},
      {{"-h=1"}, "-h takes no value"},
      {{"--quiet", "--period"}, "--period needs its DURATION"},
      {{"--plot="}, "--plot needs its FILE.svg"},
  };
  for (const auto &[arguments, said] : rows) {
    EXPECT_EQ(monitor::misgiven_option(arguments, known), said) << arguments.front();
  }
}

TEST(fitted_text, breaks_long_lines_at_spaces_with_a_hanging_indent) {
  struct row {
    const char *text;
    size_t width;
    const char *fitted;
  };
  const row rows[] = {
      {"fits as it is\n\nand so does this\n", 16, "fits as it is\n\nand so does this\n"},
      {"missed 0, mismatched 0, overtaken 0\n", 24, "missed 0, mismatched 0,\n  overtaken 0\n"},
      // An option's description goes on under itself.
      {"  --library PATH   Path of the library to load\n", 40,
       "  --library PATH   Path of the library\n                   to load\n"},
      // Unless that leaves too little room.
      {"  --library PATH   Path of the library to load\n", 30,
       "  --library PATH   Path of the\n    library to load\n"},
      // A word longer than the room stays whole, the line breaking either side of it.
      {"library 1.3.0 (/a/long/folder/libsineblocks.so.1) here", 20,
       "library 1.3.0\n  (/a/long/folder/libsineblocks.so.1)\n  here"},
      // Columns, not bytes: the dash is one.
      {"rate \u2013, asked 100.0/s", 12, "rate \u2013,\n  asked\n  100.0/s"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(monitor::fit_lines(r.text, r.width), r.fitted) << r.text;
  }
}

#ifndef _WIN32
// A terminal that reports 0 columns (a serial console, a pseudo-terminal nobody sized) is taken
// as 80: at 0 every word of the summary and --help would go on a line of its own.
TEST(terminal_width, is_the_terminals_and_80_where_it_reports_0_columns) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0) << "no pseudo-terminal";
  std::array<char, 128> name{};
  ASSERT_TRUE(grantpt(controller) == 0 && unlockpt(controller) == 0 &&
              ptsname_r(controller, name.data(), name.size()) == 0);
  std::FILE *terminal = std::fopen(name.data(), "w");
  ASSERT_NE(terminal, nullptr);
  EXPECT_TRUE(monitor::is_terminal(terminal));
  for (const auto &[reported, width] : {std::pair{0, 80}, std::pair{60, 60}}) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(reported);
    ASSERT_EQ(ioctl(controller, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(monitor::terminal_width(terminal), width) << reported << " columns reported";
  }
  std::fclose(terminal);
  close(controller);
}
#endif

} // namespace
