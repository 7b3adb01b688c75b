/* Usage: start_stop_probe LIBRARY ROUNDS spin|wait
 * Build, from the repository's root:
 *   c++ -std=c++20 -O2 -Wall -Wextra -Werror -Iinclude bench/probes/start_stop_probe.cpp \
 *     -o build/start_stop_probe -pthread -ldl
 * Times what a host waits for at a start and a stop: from the call of debuter() to the first
 * block's publication (fill_count reaching 1), and terminer() 20 ms into a run at a 10 s period,
 * where it cuts the worker's sleep short; ROUNDS of each, from a thread at normal priority
 * (docs/benchmark.md quotes it). `spin` sees the publication at once by polling get_fill_count,
 * which needs a core of its own; `wait` sees it as a host asleep in wait_fill_count does, its
 * wake-up included, and leaves the cores to the worker and any load. */
#include "sineblocks.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

template <class Function> Function entry_point(void *handle, const char *name) {
  void *const symbol = dlsym(handle, name);
  Function function = nullptr;
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

double ms_since(clock_type::time_point from) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - from).count();
}

void print(const char *what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&ms](double fraction) {
    return ms[static_cast<size_t>(fraction * double(ms.size() - 1))];
  };
  std::printf("%s ms: min %.3f median %.3f p90 %.3f p99 %.3f max %.3f over %zu\n", what, at(0),
              at(0.5), at(0.9), at(0.99), at(1), ms.size());
}

} // namespace

int main(int argc, char **argv) {
  const bool spin = argc == 4 && std::strcmp(argv[3], "spin") == 0;
  if (argc != 4 || (!spin && std::strcmp(argv[3], "wait") != 0) || std::atoi(argv[2]) < 1) {
    std::fprintf(stderr, "usage: %s LIBRARY ROUNDS spin|wait\n", argv[0]);
    return 2;
  }
  void *const handle = dlopen(argv[1], RTLD_NOW);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto debuter = entry_point<void (*)(uint32_t, uint32_t)>(handle, "debuter");
  const auto terminer = entry_point<void (*)()>(handle, "terminer");
  const auto get_fill_count = entry_point<int32_t (*)()>(handle, "get_fill_count");
  const auto wait_fill_count =
      entry_point<int32_t (*)(int32_t, uint32_t)>(handle, "wait_fill_count");
  std::vector<double> starts;
  std::vector<double> stops;
  for (int round = std::atoi(argv[2]); round > 0; --round) {
    const auto called = clock_type::now();
    debuter(10000, 0);
    if (spin) {
      while (get_fill_count() != 1) {
      }
    } else {
      while (wait_fill_count(0, SINEBLOCKS_WAIT_FOREVER) != 1) {
      }
    }
    starts.push_back(ms_since(called));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto stopping = clock_type::now();
    terminer();
    stops.push_back(ms_since(stopping));
  }
  print("start to first block", starts);
  print("terminer", stops);
  return 0;
}
