// Prints Google Benchmark's results as usual and keeps what the closing ratios need.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

// Keeps the runs that took place and their counters while printing as usual: in colour on a
// terminal only, so that a log or a pipe gets no escape codes.
class recording_reporter : public benchmark::ConsoleReporter {
public:
  recording_reporter()
      : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // With repetitions, their median, which comes after them.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
        continue;
      }
      const std::string &args = run.run_name.args;
      const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
      ran.insert(name);
      for (const auto &[counter, value] : run.counters) {
        values[name + ":" + counter] = value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::set<std::string> ran;            // "name" or "name/argument"
  std::map<std::string, double> values; // "run:counter"
};

} // namespace bench
