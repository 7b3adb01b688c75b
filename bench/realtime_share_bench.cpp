// The real-time worker and a host's busy thread on one core: a steady real-time start (flags 3) at
// 5, 10, 20 and 40 us beside a thread at normal priority that spins on the same core. Over
// windows of 100 ms (the larger of 100 ms and two periods at these periods), the worker's share
// of the core, its thread's CPU clock over the wall time, and the spinner's, by its own CPU
// clock. And terminer() called from a normal thread on that core: the longest of 50 stops at 5
// and 10 us. The goals are at the end. The stops are timed without the spinner: beside it, the
// caller's own wait for the core under the fair scheduler (one slice, about 3.5 ms on the 6.18
// kernel, in 1 or 2 stops of 50) hides what the worker costs them. Any other process on the core
// does the same, so the longest stop comes with the part of it that the caller waited for the
// core while the worker was not running.
//
// The core is the first one the benchmark may run on (one_core.hpp).
#include "goals.hpp"
#include "one_core.hpp"
#include "sineblocks_host.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr int WINDOWS = 10;
constexpr int64_t WINDOW_NS = 100'000'000;
constexpr int STOPS = 50;
constexpr auto RUN_BEFORE_STOP = std::chrono::milliseconds(20);
// Above the worker's 10, so that each window ends on time however the worker runs; its reads
// cost the core a few microseconds per window.
constexpr int MEASURER_PRIORITY = 11;

void set_policy(int policy, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  pthread_setschedparam(pthread_self(), policy, &param);
}

int64_t read_ns(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) {
    throw std::runtime_error("a thread's CPU clock could not be read");
  }
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The CPU clock of the worker, found by its name: the clock pthread_getcpuclockid gives for a
// thread, made from its thread id as the kernel defines it (the id's complement shifted by 3,
// with the per-thread and scheduler-time bits), as there is no pthread_t of it here.
clockid_t worker_cpu_clock() {
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "sineblocks") {
      const int tid = std::stoi(task.path().filename().string());
      return static_cast<clockid_t>(~tid << 3 | 6);
    }
  }
  throw std::runtime_error("no thread named sineblocks");
}

// The wall clock and the two threads' CPU clocks, read one after the other.
struct reading {
  int64_t wall;
  int64_t worker;
  int64_t spinner;
};

void sleep_one_window() {
  const timespec window{0, WINDOW_NS};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &window, nullptr);
}

bool start_realtime(sineblocks::library &lib, std::chrono::microseconds period) {
  return lib.start(0, static_cast<uint32_t>(period.count()), sineblocks::pacing::steady,
                   sineblocks::priority::realtime) == sineblocks::start_outcome::started;
}

void realtime_share(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  double worker_max = 0;
  double worker_sum = 0;
  double spinner_min = 1;
  double spinner_sum = 0;
  double rest_max = 0;
  bool granted = false;
  for (auto _ : state) {
    bench::on_the_core([&] {
      granted = start_realtime(lib, period);
      const clockid_t worker = worker_cpu_clock();
      {
        bench::spinner spin;
        const clockid_t spun = spin.cpu_clock();
        set_policy(SCHED_FIFO, MEASURER_PRIORITY);
        const auto read_all = [&] {
          return reading{read_ns(CLOCK_MONOTONIC), read_ns(worker), read_ns(spun)};
        };
        sleep_one_window(); // unmeasured: the spinner is just created, the worker just started
        reading from = read_all();
        for (int window = 0; window < WINDOWS; ++window) {
          sleep_one_window();
          const reading to = read_all();
          const auto wall = static_cast<double>(to.wall - from.wall);
          const double worker_share = static_cast<double>(to.worker - from.worker) / wall;
          const double spinner_share = static_cast<double>(to.spinner - from.spinner) / wall;
          worker_max = std::max(worker_max, worker_share);
          worker_sum += worker_share;
          spinner_min = std::min(spinner_min, spinner_share);
          spinner_sum += spinner_share;
          rest_max = std::max(rest_max, 1 - worker_share - spinner_share);
          from = to;
        }
        set_policy(SCHED_OTHER, 0);
      }
      lib.stop();
    });
  }
  state.counters["worker_share_max"] = worker_max;
  state.counters["worker_share_mean"] = worker_sum / WINDOWS;
  state.counters["spinner_share_min"] = spinner_min;
  state.counters["spinner_share_mean"] = spinner_sum / WINDOWS;
  // What neither thread had of the core: the kernel's own work, and any other process that ran
  // on it, which lowers the spinner's share without the worker's doing.
  state.counters["rest_share_max"] = rest_max;
  state.counters["priority_granted"] = granted ? 1 : 0;
  state.counters["one"] = 1;
}

// The calling thread's time so far runnable but waiting for its core (schedstat's second field).
int64_t run_queue_wait_ns() {
  std::ifstream schedstat("/proc/thread-self/schedstat");
  int64_t ran = 0;
  int64_t waited = 0;
  schedstat >> ran >> waited;
  return waited;
}

// CPU time of the process's other threads, the exited ones included: here the worker.
int64_t others_cpu_ns() {
  return read_ns(CLOCK_PROCESS_CPUTIME_ID) - read_ns(CLOCK_THREAD_CPUTIME_ID);
}

void realtime_stop(benchmark::State &state) {
  const auto period = std::chrono::microseconds(state.range(0));
  sineblocks::library lib(SINEBLOCKS_LIBRARY_PATH);
  double longest_ms = 0;
  double longest_waited_ms = 0;
  int granted = 0;
  for (auto _ : state) {
    bench::on_the_core([&] {
      for (int stop = 0; stop < STOPS; ++stop) {
        granted += start_realtime(lib, period) ? 1 : 0;
        std::this_thread::sleep_for(RUN_BEFORE_STOP);
        const int64_t waited_from = run_queue_wait_ns();
        const int64_t worker_from = others_cpu_ns();
        const auto from = std::chrono::steady_clock::now();
        lib.stop();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - from;
        if (took.count() > longest_ms) {
          longest_ms = took.count();
          // The caller's wait for the core less what the worker ran of it: the wake-up of an idle
          // core, and other processes' turns on it, which no pacing of the worker changes.
          const int64_t waited =
              run_queue_wait_ns() - waited_from - (others_cpu_ns() - worker_from);
          longest_waited_ms = static_cast<double>(std::max<int64_t>(waited, 0)) / 1e6;
        }
      }
    });
  }
  state.counters["longest_ms"] = longest_ms;
  state.counters["longest_waited_ms"] = longest_waited_ms;
  state.counters["priority_granted"] = static_cast<double>(granted) / STOPS;
  state.counters["one"] = 1;
}

// The worker at most half the core, with 0.01 for the reads, which are not taken at one instant.
[[maybe_unused]] const bench::registration realtime_share_benchmark =
    bench::with_goals(
        "realtime_share", realtime_share, {5, 10, 20, 40},
        {bench::at_most("worker share at {P} us: max / 1", "worker_share_max", "one", 0.51),
         bench::at_least("spinner share at {P} us: min / 1", "spinner_share_min", "one", 0.45)},
        {{"realtime share at {P} us", "priority_granted"}})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
[[maybe_unused]] const bench::registration realtime_stop_benchmark =
    bench::with_goals("realtime_stop", realtime_stop, {5, 10},
                      {bench::at_most("stop at {P} us: max ms / 1", "longest_ms", "one", 0.5)},
                      {{"realtime stop at {P} us", "priority_granted"}})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

} // namespace
