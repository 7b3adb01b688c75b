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

inline void print_ratio(const recording_reporter &r, const char *what, const std::string &ours,
                        const std::string &bare, double goal) {
  const auto a = r.values.find(ours);
  const auto b = r.values.find(bare);
  if (a == r.values.end() || b == r.values.end()) {
    return; // filtered out
  }
  const double ratio = a->second / b->second;
  std::printf("%-30s %9.3f / %9.3f = %6.3f  (goal <= %.2f: %s)\n", what, a->second, b->second,
              ratio, goal, ratio <= goal ? "met" : "missed");
}

} // namespace bench
