// Runs every benchmark, then prints each goal of the runs that took place as a ratio against it
// (goals.hpp), and exits 1 if a run lacked a counter that one of its goals names.
//
//   sineblocks_bench [Google Benchmark's options]
//   sineblocks_bench --goals: each goal's line, goal and arguments, tab-separated, a line each
#include "goals.hpp"
#include "ratio_reporter.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *relation(bench::goal_is kind) { return kind == bench::goal_is::at_most ? "<=" : ">="; }

// The line of a goal for docs/benchmark.md: "P" for the argument of a goal of several runs.
void list_goals() {
  for (const bench::benchmark_goals &b : bench::registered()) {
    for (const bench::goal &g : b.goals) {
      const std::vector<int64_t> args = b.args_of(g);
      std::string shown;
      for (const int64_t arg : args) {
        shown += (shown.empty() ? "" : ", ") + std::to_string(arg);
      }
      std::printf("%s\t%s %.4g\t%s\n",
                  bench::with_argument(g.line, args.size() == 1 ? shown : "P").c_str(),
                  relation(g.kind), g.value, shown.c_str());
    }
  }
}

class judge {
public:
  explicit judge(const bench::recording_reporter &r) : r_(r) {}

  // Every goal and priority of a run that took place; a run filtered out is passed over.
  void run(const bench::benchmark_goals &b, const std::string &argument) {
    const std::string name = b.name + (argument.empty() ? "" : "/" + argument);
    if (r_.ran.count(name) == 0) {
      return;
    }
    for (const bench::goal &g : b.goals) {
      if (!g.argument || std::to_string(*g.argument) == argument) {
        ratio(bench::with_argument(g.line, argument), name, g);
      }
    }
    for (const bench::priority &p : b.priorities) {
      refused(bench::with_argument(p.side, argument), name, p.granted);
    }
  }
  int missing() const { return missing_; }

private:
  // The counter of the run, or a line that says it is missing.
  const double *counter(const std::string &line, const std::string &run, const char *name) {
    const auto found = r_.values.find(run + ":" + name);
    if (found != r_.values.end()) {
      return &found->second;
    }
    std::printf("%-50s MISSING: %s set no counter %s\n", line.c_str(), run.c_str(), name);
    ++missing_;
    return nullptr;
  }

  void ratio(const std::string &line, const std::string &run, const bench::goal &g) {
    const double *a = counter(line, run, g.ours);
    const double *b = counter(line, run, g.against);
    if (a == nullptr || b == nullptr) {
      return;
    }
    // Two zeros are alike (no jump on either side); anything over zero is unbounded.
    const double ratio = *a == 0 && *b == 0 ? 1.0 : *a / *b;
    const bool met = g.kind == bench::goal_is::at_most ? ratio <= g.value : ratio >= g.value;
    std::printf("%-50s %9.3f / %9.3f = %7.5f  (goal %s %.4g: %s)\n", line.c_str(), *a, *b, ratio,
                relation(g.kind), g.value, met ? "met" : "missed");
  }

  // Says so when a side that asked for a real-time priority did not get it in every round.
  void refused(const std::string &side, const std::string &run, const char *granted) {
    const double *g = counter(side, run, granted);
    if (g != nullptr && *g < 1.0) {
      std::printf("%-50s SCHED_FIFO refused in %.0f %% of rounds: ran at normal priority\n",
                  side.c_str(), (1.0 - *g) * 100.0);
    }
  }

  const bench::recording_reporter &r_;
  int missing_ = 0;
};

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--goals") == 0) {
    list_goals();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  judge judged(reporter);
  for (const bench::benchmark_goals &b : bench::registered()) {
    if (b.args.empty()) {
      judged.run(b, "");
    }
    for (const int64_t arg : b.args) {
      judged.run(b, std::to_string(arg));
    }
  }
  benchmark::Shutdown();
  if (judged.missing() > 0) {
    std::printf("%d counters missing: a benchmark and its goals disagree on a counter's name\n",
                judged.missing());
    return 1;
  }
}
