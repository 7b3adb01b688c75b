// Each benchmark with its goals, declared together in its own file: main.cpp judges every run
// that took place by its benchmark's goals, and lists them (--goals) for docs/benchmark.md's
// table, which bench/check_goal_table.py checks against that list.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

enum class goal_is { at_most, at_least };

// A closing line: counter `ours` of a run over its counter `against`, judged against `value`.
// "{P}" in `line` stands for the run's argument.
struct goal {
  const char *line;
  const char *ours;
  const char *against;
  goal_is kind;
  double value;
  std::optional<int64_t> argument{}; // the one run it judges, when not every run

  goal only_at(int64_t run_argument) const {
    goal g = *this;
    g.argument = run_argument;
    return g;
  }
};

inline goal at_most(const char *line, const char *ours, const char *against, double value) {
  return {line, ours, against, goal_is::at_most, value};
}
inline goal at_least(const char *line, const char *ours, const char *against, double value) {
  return {line, ours, against, goal_is::at_least, value};
}

// A side that asks for a real-time priority: `granted` is the counter of the share of its rounds
// that got it, since its figures are a normal thread's in the others. `side` names it as a goal's
// line does.
struct priority {
  const char *side;
  const char *granted;
};

struct benchmark_goals {
  std::string name;
  std::vector<int64_t> args; // one run per argument; none: one run without
  std::vector<goal> goals;
  std::vector<priority> priorities;

  std::vector<int64_t> args_of(const goal &g) const {
    return g.argument ? std::vector<int64_t>{*g.argument} : args;
  }
};

inline std::vector<benchmark_goals> &registered() {
  static std::vector<benchmark_goals> all;
  return all;
}

using registration = benchmark::internal::Benchmark *;

// Registers `run` as the benchmark `name`, run once per argument, with the goals and priorities
// its runs are judged by; more of Google Benchmark's settings can follow on what it returns.
inline registration with_goals(const char *name, void (*run)(benchmark::State &),
                               std::vector<int64_t> args, std::vector<goal> goals,
                               std::vector<priority> priorities = {}) {
  for (const goal &g : goals) {
    if (g.argument && std::find(args.begin(), args.end(), *g.argument) == args.end()) {
      // It would never be judged, as silently as a run filtered out.
      std::fprintf(stderr, "%s: the goal \"%s\" is at %lld, an argument it does not run\n", name,
                   g.line, static_cast<long long>(*g.argument));
      std::abort();
    }
  }
  registration b = benchmark::RegisterBenchmark(name, run);
  for (const int64_t arg : args) {
    b->Arg(arg);
  }
  registered().push_back({name, std::move(args), std::move(goals), std::move(priorities)});
  return b;
}

// `line` with "{P}" as `argument`.
inline std::string with_argument(const char *line, const std::string &argument) {
  std::string s = line;
  if (const size_t at = s.find("{P}"); at != std::string::npos) {
    s.replace(at, 3, argument);
  }
  return s;
}

} // namespace bench
