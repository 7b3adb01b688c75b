// Prints Google Benchmark's results as usual and keeps what the closing ratios need.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Keeps the medians that the ratios need while printing as usual: in colour on a terminal only,
// so that a log or a pipe gets no escape codes.
class recording_reporter : public benchmark::ConsoleReporter {
public:
  recording_reporter()
      : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const std::string &args = run.run_name.args;
      const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        values[name] = run.GetAdjustedRealTime();
      }
      for (const auto &[counter, value] : run.counters) {
        values[name + ":" + counter] = value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> values;
};

enum class goal_is { at_most, at_least };

inline void print_ratio(const recording_reporter &r, const char *what, const std::string &ours,
                        const std::string &bare, double goal, goal_is kind = goal_is::at_most) {
  const auto a = r.values.find(ours);
  const auto b = r.values.find(bare);
  if (a == r.values.end() || b == r.values.end()) {
    return; // filtered out
  }
  // Two zeros are alike (no jump on either side); anything over zero is unbounded.
  const double ratio = a->second == 0 && b->second == 0 ? 1.0 : a->second / b->second;
  const bool met = kind == goal_is::at_most ? ratio <= goal : ratio >= goal;
  std::printf("%-50s %9.3f / %9.3f = %7.5f  (goal %s %.4g: %s)\n", what, a->second, b->second,
              ratio, kind == goal_is::at_most ? "<=" : ">=", goal, met ? "met" : "missed");
}

// Says so when a side that asked for a real-time priority did not get it in every round (the
// share of rounds that did is the counter), since its figures are then of a normal thread.
inline void print_refused(const recording_reporter &r, const char *what,
                          const std::string &granted) {
  const auto g = r.values.find(granted);
  if (g == r.values.end() || g->second >= 1.0) {
    return; // filtered out, or granted throughout
  }
  std::printf("%-50s SCHED_FIFO refused in %.0f %% of rounds: ran at normal priority\n", what,
              (1.0 - g->second) * 100.0);
}

} // namespace bench
