// Runs every benchmark, then prints each comparison as a ratio against its goal.
#include "ratio_reporter.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::print_ratio(reporter, "fill (ns): library / bare", "fill:library_ns", "fill:bare_ns",
                     1.05);
  bench::print_ratio(reporter, "overshoot at 1 ms (us)", "pacing/1000:worker_overshoot_us",
                     "pacing/1000:bare_overshoot_us", 1.2);
  bench::print_ratio(reporter, "overshoot at 10 ms (us)", "pacing/10000:worker_overshoot_us",
                     "pacing/10000:bare_overshoot_us", 1.2);
  bench::print_ratio(reporter, "block (ns): wake check / none", "wake_check:with_check_ns",
                     "wake_check:without_ns", 1.01);
  // The validated copy against a bare memcpy of the block and against a host's seqlock.
  for (const auto &[side, shown] :
       {std::pair{"idle", "idle"}, std::pair{"period_0", "at period 0"}}) {
    const std::string name = std::string("copy/") + side;
    bench::print_ratio(reporter, ("copy (ns) " + std::string(shown) + ": library / memcpy").c_str(),
                       name + ":library_ns", name + ":memcpy_ns", 2.5);
    bench::print_ratio(reporter,
                       ("copy (ns) " + std::string(shown) + ": library / seqlock").c_str(),
                       name + ":library_ns", name + ":seqlock_ns", 1.0);
  }
  for (const char *period : {"0", "1000", "10000"}) {
    const std::string name = std::string("host_side/") + period;
    bench::print_ratio(reporter, ("spread at " + std::string(period) + " us: wait / spin").c_str(),
                       name + ":wait_spread_us", name + ":spin_spread_us", 1.5);
    bench::print_ratio(reporter, ("CPU % at " + std::string(period) + " us: wait / 1 %").c_str(),
                       name + ":wait_cpu_percent", name + ":one_percent", 1.0);
  }
  for (const char *period : {"100", "1000", "10000"}) {
    const std::string name = std::string("steady/") + period;
    const std::string at = std::string(" at ") + period + " us";
    // A side's rate against the asked one: by the count, or by the blocks actually filled,
    // which a jump does not raise.
    const auto versus_asked = [&](const char *kind, const char *side, const char *counter) {
      bench::print_ratio(reporter, (kind + at + ": " + side + " / asked").c_str(),
                         name + ":" + counter, name + ":one", 0.9999, bench::goal_is::at_least);
    };
    versus_asked("rate", "steady", "steady_rate_ratio");
    versus_asked("filled", "steady", "steady_filled_ratio");
    versus_asked("rate", "bare", "bare_rate_ratio");
    bench::print_ratio(reporter, ("p50" + at + ": steady off by / 1 us").c_str(),
                       name + ":steady_p50_off_us", name + ":one", 1.0);
    bench::print_ratio(reporter, ("p99" + at + ": steady / bare").c_str(), name + ":steady_p99_us",
                       name + ":bare_p99_us", 1.1);
    // The real-time worker against the bare loop under SCHED_FIFO 10, the worker's priority, and
    // the worker's half-time rule.
    versus_asked("rate", "realtime", "realtime_rate_ratio");
    versus_asked("filled", "realtime", "realtime_filled_ratio");
    versus_asked("rate", "capped fifo", "capped_fifo_rate_ratio");
    for (const auto &[shown, tail] : {std::pair{"p99", "p99"}, std::pair{"p99.9", "p999"}}) {
      const std::string late = std::string("_late_") + tail + "_us";
      bench::print_ratio(
          reporter, (shown + std::string(" lateness") + at + ": realtime / capped fifo").c_str(),
          name + ":realtime" + late, name + ":capped_fifo" + late, 1.2);
    }
    // Both sides jump under the same rules: what the library adds is the difference.
    bench::print_ratio(reporter, ("jumps" + at + ": realtime / capped fifo").c_str(),
                       name + ":realtime_jumps", name + ":capped_fifo_jumps", 1.2);
    bench::print_refused(reporter, ("realtime" + at).c_str(), name + ":realtime_priority_granted");
    bench::print_refused(reporter, ("capped fifo" + at).c_str(),
                         name + ":capped_fifo_priority_granted");
    bench::print_refused(reporter, ("reader" + at).c_str(),
                         name + ":realtime_reader_priority_granted");
  }
  // One core shared by a real-time worker and a spinning thread at normal priority.
  for (const char *period : {"5", "10", "20", "40"}) {
    const std::string name = std::string("realtime_share/") + period;
    const std::string at = std::string(" at ") + period + " us";
    bench::print_ratio(reporter, ("worker share" + at + ": max / 1").c_str(),
                       name + ":worker_share_max", name + ":one", 0.51);
    bench::print_ratio(reporter, ("spinner share" + at + ": min / 1").c_str(),
                       name + ":spinner_share_min", name + ":one", 0.45, bench::goal_is::at_least);
    bench::print_refused(reporter, ("realtime share" + at).c_str(), name + ":priority_granted");
  }
  for (const char *period : {"5", "10"}) {
    const std::string name = std::string("realtime_stop/") + period;
    const std::string at = std::string(" at ") + period + " us";
    bench::print_ratio(reporter, ("stop" + at + ": max ms / 1").c_str(), name + ":longest_ms",
                       name + ":one", 0.5);
    bench::print_refused(reporter, ("realtime stop" + at).c_str(), name + ":priority_granted");
  }
  // The shortest period at which the real-time worker kept the asked rate without a jump, alone
  // and beside a spinner, on the idle development VM (docs/benchmark.md); the shorter periods'
  // jumps per second are in the table.
  const std::string shortest = "realtime_floor/90";
  for (const auto &[side, beside] :
       {std::pair{"alone", "alone"}, std::pair{"beside", "by spinner"}}) {
    const std::string name = shortest + ":" + side;
    const std::string at = std::string(" at 90 us ") + beside + ": realtime";
    bench::print_ratio(reporter, ("jumps" + at + " / 1").c_str(), name + "_jumps",
                       shortest + ":one", 0.0);
    bench::print_ratio(reporter, ("rate" + at + " / asked").c_str(), name + "_rate_ratio",
                       shortest + ":one", 0.9999, bench::goal_is::at_least);
    bench::print_refused(reporter, ("floor" + at).c_str(), name + "_priority_granted");
    bench::print_refused(reporter, ("floor reader" + at).c_str(),
                         name + "_reader_priority_granted");
  }
  // A late count trails by up to the catch-up window: its p99 within it, and hardly a change
  // seen beyond it by a waiting reader (whose wake-up can take a period), none by a polling one.
  for (const auto &[side, shown, goal] :
       {std::tuple{"steady", "steady", 0.001}, std::tuple{"realtime", "realtime", 0.001},
        std::tuple{"realtime_polled", "polled", 0.0}}) {
    const std::string name = "steady_lag/50:" + std::string(side);
    const std::string at = "at 50 us: " + std::string(shown);
    bench::print_ratio(reporter, ("lag beyond window " + at + " / changes").c_str(),
                       name + "_beyond_window", name + "_changes", goal);
    bench::print_ratio(reporter, ("lag p99 " + at + " / window").c_str(), name + "_lag_p99",
                       "steady_lag/50:window", 1.0);
    bench::print_refused(reporter, ("lag " + std::string(shown)).c_str(),
                         name + "_priority_granted");
    bench::print_refused(reporter, ("lag reader beside " + std::string(shown)).c_str(),
                         name + "_reader_priority_granted");
  }
  for (const char *period : {"10000", "1000", "700", "100"}) {
    const std::string name = std::string("preempted/") + period;
    const std::string at = std::string(" at ") + period + " us";
    bench::print_ratio(reporter, ("preempted" + at + ": latest / bound").c_str(),
                       name + ":latest_us", name + ":bound_us", 1.0);
    bench::print_refused(reporter, ("preempted" + at).c_str(), name + ":priority_granted");
  }
  benchmark::Shutdown();
}
