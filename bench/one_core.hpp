// The cores of the benchmark's affinity, for the lines that put the real-time worker beside other
// threads on one core: the first core the benchmark may run on (under `taskset -c 12,13`, core
// 12), and the next one for a thread that watches it from outside.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace bench {

// Pins the calling thread to the nth core (from 0) of the benchmark's affinity, or to its last
// core when it has fewer: the main thread's affinity, which the benchmark never changes.
inline void pin_to_allowed_core(int nth) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(getpid(), sizeof allowed, &allowed);
  int core = -1;
  for (int c = 0, seen = 0; c < CPU_SETSIZE && seen <= nth; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      core = c;
      ++seen;
    }
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Runs f on a thread of its own pinned to the core, so that the benchmark's other threads keep
// their affinity, and every thread f creates (the worker, a spinner, a reader) inherits the
// pinning and nothing else.
template <class F> void on_the_core(F f) {
  std::thread pinned([&] {
    pin_to_allowed_core(0);
    f();
  });
  pinned.join();
}

// A host's thread that is always busy, at normal priority, on the core of whoever creates it.
class spinner {
public:
  spinner()
      : thread_([this] {
          while (!stop_.load(std::memory_order_relaxed)) {
          }
        }) {}
  ~spinner() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }
  spinner(const spinner &) = delete;
  spinner &operator=(const spinner &) = delete;
  clockid_t cpu_clock() {
    clockid_t clock{};
    pthread_getcpuclockid(thread_.native_handle(), &clock);
    return clock;
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace bench
