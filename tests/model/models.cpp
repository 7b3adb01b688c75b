// One model per promise the header makes about concurrency, each a small Relacy test over the
// library's own protocol code (model_access.hpp). Relacy runs each over every schedule up to a
// bound of preemptions and lets every relaxed, acquire and release access return any value the C++
// memory model allows, so it finds the reorderings that x86 hides. MODELS, at the end, lists them:
// the tests, the weakened builds' expectations and docs/protocol.md's tables all come from it.
//
// sineblocks_models MODEL: runs one model, exit 0 if it holds.
// sineblocks_models --all: runs every model, exit 0 when exactly those that MODELS says this
//   build's weakening catches fail (a weakened build must make at least one fail).
// sineblocks_models --list: each model's name, bound and floor, a line each.
// sineblocks_models --table: docs/protocol.md's table of the weakenings and what catches them.
#include "model_access.hpp"

namespace {

using model::access;

// A host that acquires the count and then current_block, and reads the block that names, reads a
// whole block: the one of that count, or, between the worker's two counter stores, the next one,
// which is complete by then (two blocks, so neither is rewritten while it is read).
struct publication : rl::test_suite<publication, 2> {
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_blocks(p, 2);
      return;
    }
    const int32_t count = sineblocks::read_fill_count<access>(p.buffer);
    if (count == 0) {
      return;
    }
    const auto current = static_cast<uint32_t>(p.buffer.current_block($).load(rl::mo_acquire));
    const bool of_count = current == sineblocks::block_completed_at(count);
    RL_ASSERT(of_count || current == sineblocks::block_completed_at(count + 1));
    model::reached();
    for (int j = 0; j < model::SAMPLES; ++j) {
      RL_ASSERT(p.buffer.blocks[current][j]($).load(rl::mo_relaxed) ==
                model::sample_value(of_count ? count : count + 1, j));
    }
  }
};

// SINEBLOCKS_COPIED never goes with a torn or mislabelled block, and nothing but a host can make
// the copy call the record inconsistent, over a worker that overtakes the reader (four blocks:
// each block is rewritten while the reader may still be copying it).
struct copy : rl::test_suite<copy, 2> {
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_blocks(p, 4);
      return;
    }
    model::copy_twice(p, [](const model::copy_result &c) {
      RL_ASSERT(c.count >= 1 && c.count <= 4);
      model::assert_block_of_its_count(c);
    });
  }
};

// A copy overtaken while it loads the block leaves the caller's block and count as they were:
// the samples go first into a buffer of the copy's own, and only a block found whole goes out. The
// worker publishes blocks 1 to 3, so that block 0 is filled again, as block 3, while the reader
// may still be loading it as block 1; a copy that succeeds is exactly the block of its count.
struct overtaken_copy : rl::test_suite<overtaken_copy, 2> {
  static constexpr int32_t UNTOUCHED = -1;
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_blocks(p, 3);
      return;
    }
    model::copy_result c;
    c.count = UNTOUCHED;
    c.out.fill(UNTOUCHED);
    c.status = sineblocks::copy_latest_block<access>(p, c.out, c.count, model::few_attempts{});
    if (c.status == SINEBLOCKS_COPIED) {
      model::assert_block_of_its_count(c);
      return;
    }
    if (c.status == SINEBLOCKS_OVERTAKEN) {
      model::reached(); // the worker overtook every attempt
    } else {
      RL_ASSERT(c.status == SINEBLOCKS_NO_BLOCK);
    }
    RL_ASSERT(c.count == UNTOUCHED);
    for (const int32_t sample : c.out) {
      RL_ASSERT(sample == UNTOUCHED);
    }
  }
};

// The steady pacing's jump: blocks 1 and 2, then, with block 6 newest due, block 5 (the jump to
// 6 would be even, and a count names its block by parity). A copy racing it is exactly a block of
// one of the counts published, labelled with it, and never calls the record inconsistent.
struct jump : rl::test_suite<jump, 2> {
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_due_blocks(p, {1, 2, 6, 0}, 3);
      return;
    }
    model::copy_twice(p, [](const model::copy_result &c) {
      RL_ASSERT(c.count == 1 || c.count == 2 || c.count == 5);
      model::assert_block_of_its_count(c);
    });
  }
};

// A stall inside the fill of block 2 makes the worker fill the same block again as block 4 (the
// newest publishable one then): a copy racing both fills is exactly block 1 or block 4, never 2 and
// never a mix of the two fills.
struct refill : rl::test_suite<refill, 2> {
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      sineblocks::produce_blocks<access>(p, model::filler{},
                                         model::counts_then_clear{p.running, {1, 2}, 2, {0, 4}});
      return;
    }
    model::copy_twice(p, [](const model::copy_result &c) {
      RL_ASSERT(c.count == 1 || c.count == 4);
      model::assert_block_of_its_count(c);
    });
  }
};

// A host that writes current_block while the worker runs can make a copy fail, never torn or
// mislabelled: once block 1 is out, the host names block 1, so that the worker refills block 0,
// and either names block 0 again while that fill runs, or, once block 2 is out in block 0, names
// block 1, which then holds older samples (zeros) but is the block of count 2's parity.
// SINEBLOCKS_COPIED must still mean exactly the block completed at its count.
struct host_write : rl::test_suite<host_write, 3> {
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_blocks(p, 2);
    } else if (index == 1) {
      if (p.buffer.fill_count($).load(rl::mo_relaxed) == 1) {
        p.buffer.current_block($).store(1, rl::mo_relaxed);
        if (p.buffer.fill_count($).load(rl::mo_relaxed) == 1) {
          p.buffer.current_block($).store(0, rl::mo_relaxed);
        } else {
          p.buffer.current_block($).store(1, rl::mo_relaxed);
        }
      }
    } else {
      const model::copy_result c = model::copy_latest(p);
      if (c.status == SINEBLOCKS_COPIED) {
        model::reached();
        model::assert_block_of_its_count(c);
      }
    }
  }
};

// A restart racing a copy: a run of `old_blocks` blocks (1 or 2, so both parities of its last
// block), then the counters reset as debuter resets them once the old worker is joined (the join
// orders it after the old run), then a new run of two blocks, while a reader copies twice. Each
// copy is either refused or exactly a block of one of the runs, labelled with its own count.
template <int old_blocks> struct restart : rl::test_suite<restart<old_blocks>, 2> {
  static constexpr int32_t NEW_RUN = 100; // added to every sample of the new run
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_blocks(p, old_blocks);
      // As debuter restarts, once the old worker is joined (here: the same thread, after it).
      sineblocks::reset_for_run<access>(p.buffer, p.publication);
      p.running.set();
      model::run_blocks(p, 2, NEW_RUN);
      return;
    }
    model::copy_twice(p, [](const model::copy_result &c) {
      RL_ASSERT(c.count >= 1);
      const bool old_run = c.out[0] == model::sample_value(c.count, 0);
      model::assert_block_of_its_count(c, old_run ? 0 : NEW_RUN);
    });
  }
};

// A waiter that registers, checks and sleeps never sleeps through a publication: it sees every
// count move without a time-out, or Relacy reports the deadlock.
struct waiting : rl::test_suite<waiting, 2> {
  model::producer p;
  void before() { p.start(); }
  void thread(unsigned index) {
    if (index == 0) {
      model::run_blocks(p, 2);
      return;
    }
    for (int32_t seen = 0; seen < 2;) {
      const int32_t count = sineblocks::wait_fill_count<access>(p, seen, model::no_limit{});
      model::reached();
      RL_ASSERT(count != seen);
      seen = count;
    }
  }
};

// After a stop has joined the worker nothing more is published, a worker asleep in its period
// wakes for the stop, and a waiter blocked at the stop returns.
struct stop : rl::test_suite<stop, 3> {
  model::producer p;
  model::sleep_word exited; // the join
  int32_t stopped_at = -1;

  // A first block back to back, then a sleep that only the stop ends.
  struct pacing {
    model::running_flag &running;
    int iterations = 0;
    static constexpr bool COUNT_FOLLOWS_THE_RECORD = false;
    uint64_t begin() { return static_cast<uint64_t>(iterations + 1); }
    uint64_t recheck() const { return static_cast<uint64_t>(iterations + 1); }
    void sleep_out() {
      if (++iterations > 1) {
        model::reached(); // the worker sleeps, and only the stop can wake it
        running.sleep_until_cleared();
      }
    }
  };

  void before() {
    p.start();
    exited.reset(0);
  }
  void thread(unsigned index) {
    if (index == 0) {
      sineblocks::produce_blocks<access>(p, model::filler{}, pacing{p.running});
      exited.value($).store(1, rl::mo_release);
      access::wake_all(exited);
    } else if (index == 1) {
      sineblocks::end_run<access>(p);
      while (exited.value($).load(rl::mo_acquire) == 0) {
        access::wait(exited, 0, model::no_limit{});
      }
      stopped_at = p.buffer.fill_count($).load(rl::mo_relaxed);
      // Once the worker has stopped, a copy succeeds: nothing can overtake it any more.
      RL_ASSERT(model::copy_latest(p).status ==
                (stopped_at == 0 ? SINEBLOCKS_NO_BLOCK : SINEBLOCKS_COPIED));
    } else {
      for (int32_t seen = 0;;) {
        const int32_t count = sineblocks::wait_fill_count<access>(p, seen, model::no_limit{});
        if (count == seen) {
          break; // the run ended
        }
        seen = count;
      }
    }
  }
  void after() { RL_ASSERT(p.buffer.fill_count($).load(rl::mo_relaxed) == stopped_at); }
};

// A waiter that began in one run returns when that run ends, even when the next run is at the
// same count by the time it looks again (there is no time-out: a waiter that sleeps on is a
// deadlock). The control thread restarts as debuter does once the waiter is inside its wait.
struct run_ends_waits : rl::test_suite<run_ends_waits, 3> {
  model::producer p;
  model::sleep_word exited;    // the join of the first run's worker
  rl::atomic<int> waiter_done; // a waiter that found the count moved never waits

  // One block, then a sleep that only the end of the run ends.
  struct one_block_then_sleep {
    model::running_flag &running;
    static constexpr bool COUNT_FOLLOWS_THE_RECORD = false;
    uint64_t begin() { return 1; }
    uint64_t recheck() const { return 1; }
    void sleep_out() { running.sleep_until_cleared(); }
  };

  void before() {
    p.start();
    exited.reset(0);
    waiter_done($).store(0, rl::mo_relaxed);
  }
  void thread(unsigned index) {
    if (index == 0) {
      sineblocks::produce_blocks<access>(p, model::filler{}, one_block_then_sleep{p.running});
      exited.value($).store(1, rl::mo_release);
      access::wake_all(exited);
    } else if (index == 1) {
      rl::backoff wait_for_the_waiter;
      while (p.waiters($).load(rl::mo_acquire) == 0 && waiter_done($).load(rl::mo_acquire) == 0) {
        wait_for_the_waiter.yield($);
      }
      sineblocks::end_run<access>(p, true);
      while (exited.value($).load(rl::mo_acquire) == 0) {
        access::wait(exited, 0, model::no_limit{});
      }
      sineblocks::reset_for_run<access>(p.buffer, p.publication);
      p.running.set();
      model::run_blocks(p, 1);
    } else {
      if (sineblocks::wait_fill_count<access>(p, 1, model::no_limit{}) == 1) {
        model::reached(); // it waited in the first run, and that run's end let it go
      }
      waiter_done($).store(1, rl::mo_release);
    }
  }
};

// A bit per weakened build (model_access.hpp), for the builds that must make a model fail.
constexpr unsigned caught(model::weakening w) { return 1U << static_cast<unsigned>(w); }
constexpr unsigned RELEASE = caught(model::weakening::release);
constexpr unsigned ACQUIRE = caught(model::weakening::acquire);
constexpr unsigned ACQ_REL = caught(model::weakening::acq_rel);

// Each weakened build, as docs/protocol.md's table names the orders it makes relaxed.
struct weakened_build {
  model::weakening weakening;
  const char *orders;
};
constexpr weakened_build WEAKENED[] = {
    {model::weakening::release, "the release stores"},
    {model::weakening::acquire, "the acquire loads and the block load's fence"},
    {model::weakening::acq_rel, "the acq_rel read-modify-writes"},
};

// Relacy explores every schedule with at most `context_bound` preemptions. A model that never
// reaches its assertion proves nothing: `floor` is how many times, at the least, a run must take
// the asserted path (set from measurement, well below what it takes).
struct entry {
  const char *name;
  bool (*simulate)(rl::test_params &);
  long floor;
  unsigned context_bound;
  unsigned caught_by; // the weakened builds in which it must fail
};

template <class Model> bool simulate(rl::test_params &params) {
  return rl::simulate<Model>(params);
}

constexpr entry MODELS[] = {
    {"publication", simulate<publication>, 900, 3, RELEASE | ACQUIRE},
    {"copy", simulate<copy>, 100000, 3, RELEASE | ACQUIRE},
    {"overtaken_copy", simulate<overtaken_copy>, 12000, 3, RELEASE | ACQUIRE},
    {"jump", simulate<jump>, 40000, 3, RELEASE | ACQUIRE},
    {"refill", simulate<refill>, 20000, 3, RELEASE | ACQUIRE},
    {"host_write", simulate<host_write>, 50000, 3, RELEASE | ACQUIRE},
    {"restart_odd", simulate<restart<1>>, 60000, 3, RELEASE | ACQUIRE},
    {"restart_even", simulate<restart<2>>, 120000, 3, RELEASE | ACQUIRE},
    {"waiting", simulate<waiting>, 25000, 3, RELEASE | ACQUIRE | ACQ_REL},
    {"run_ends_waits", simulate<run_ends_waits>, 25000, 2, 0},
    {"stop", simulate<stop>, 20000, 2, 0},
};

bool holds(const entry &m, bool quiet) {
  rl::test_params params;
  params.search_type = rl::fair_context_bound_scheduler_type;
  params.context_bound = m.context_bound;
  std::ostream discarded(nullptr); // no buffer: nothing is written, nothing is allocated
  if (quiet) {
    params.output_stream = &discarded;
    params.progress_stream = &discarded;
  }
  model::reached_count = 0;
  const bool held = m.simulate(params);
  const bool reached = model::reached_count >= m.floor;
  std::printf("%s: %s, asserted path taken %ld times (at least %ld needed)\n", m.name,
              !held     ? "FAILS"
              : reached ? "holds"
                        : "FAILS to reach its assertion",
              model::reached_count, m.floor);
  return held && reached;
}

// Adds `name` to a list of names joined by `separator`, each between `quote`s.
void append(std::string &list, const char *name, const char *separator, const char *quote = "") {
  list += list.empty() ? "" : separator;
  list += quote;
  list += name;
  list += quote;
}

// Every model runs; exactly those MODELS says this build's weakening catches must fail.
int run_all() {
  std::string failed;
  std::string expected;
  for (const entry &m : MODELS) {
    if (!holds(m, true)) {
      append(failed, m.name, ",");
    }
    if ((m.caught_by & caught(model::WEAKENING)) != 0) {
      append(expected, m.name, ",");
    }
  }
  // mutate_protocol.py, beside this file, reads the models that failed from this line.
  std::printf("failed: %s; expected: %s\n", failed.empty() ? "none" : failed.c_str(),
              expected.empty() ? "none" : expected.c_str());
  // A weakened build that no model notices would show nothing of the orders it weakens.
  const bool noticed = model::WEAKENING == model::weakening::none || !failed.empty();
  return failed == expected && noticed ? 0 : 1;
}

void print_table() {
  std::printf("| Weakened to relaxed | Caught by |\n|---|---|\n");
  for (const weakened_build &w : WEAKENED) {
    std::string models;
    for (const entry &m : MODELS) {
      if ((m.caught_by & caught(w.weakening)) != 0) {
        append(models, m.name, ", ", "`");
      }
    }
    std::printf("| %s | %s |\n", w.orders, models.c_str());
  }
}

} // namespace

int main(int argc, char **argv) {
  const std::string command = argc == 2 ? argv[1] : "";
  if (command == "--all") {
    return run_all();
  }
  if (command == "--list") {
    for (const entry &m : MODELS) {
      std::printf("%s %u %ld\n", m.name, m.context_bound, m.floor);
    }
    return 0;
  }
  if (command == "--table") {
    print_table();
    return 0;
  }
  for (const entry &m : MODELS) {
    if (command == m.name) {
      return holds(m, false) ? 0 : 1;
    }
  }
  std::printf("no model %s\n", command.c_str());
  return 2;
}
