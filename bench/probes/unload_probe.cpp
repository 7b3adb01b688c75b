// Unloads the library while threads sleep in wait_fill_count, or fork in a loop, each time in a
// forked child of its own, and counts the children that crashed in the unmapped library;
// bench/probes/unload_probe.sh runs it on loaded cores.
// Usage: unload_probe LIBRARY WAITERS BUSY_THREADS ROUNDS [FORKING_THREADS]
#include "sineblocks.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class Function> Function entry_point(void *handle, const char *name) {
  void *const symbol = dlsym(handle, name);
  Function function = nullptr;
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

// Whether the thread `tid` of this process is asleep (its state in /proc is S).
bool sleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')');
  return name_end != std::string::npos && text.compare(name_end, 4, ") S ") == 0;
}

// One unload, with `busy` threads of the host spinning and `forking` threads forking children that
// end at once meanwhile; writes how long the dlclose took to `report` before anything else runs,
// then leaves.
[[noreturn]] void unload_once(const char *library, int waiters, int busy, int forking, int report) {
  void *const handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) {
    _exit(2);
  }
  const auto debuter = entry_point<void (*)(uint32_t, uint32_t)>(handle, "debuter");
  const auto get_fill_count = entry_point<int32_t (*)()>(handle, "get_fill_count");
  const auto wait_fill_count =
      entry_point<int32_t (*)(int32_t, uint32_t)>(handle, "wait_fill_count");
  debuter(30000, 0);
  while (get_fill_count() != 1) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < busy; ++i) {
    threads.emplace_back([&done] {
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::vector<std::atomic<pid_t>> ids(static_cast<size_t>(waiters));
  for (auto &id : ids) {
    threads.emplace_back([&id, wait_fill_count] {
      id = static_cast<pid_t>(syscall(SYS_gettid));
      (void)wait_fill_count(1, SINEBLOCKS_WAIT_FOREVER);
    });
  }
  std::atomic<int> forks{0};
  for (int i = 0; i < forking; ++i) {
    threads.emplace_back([&done, &forks] {
      while (!done.load(std::memory_order_relaxed)) {
        const pid_t pid = fork();
        if (pid == 0) {
          _exit(0);
        }
        waitpid(pid, nullptr, 0);
        ++forks;
      }
    });
  }
  // Every waiter asleep in the library, not merely on its way in, and every forking thread
  // under way.
  for (auto &id : ids) {
    while (id == 0 || !sleeps(id)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  while (forks < forking) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const auto start = std::chrono::steady_clock::now();
  dlclose(handle); // with no terminer first: the teardown stops the worker
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const double ms = took.count();
  [[maybe_unused]] const ssize_t written = write(report, &ms, sizeof ms);
  done = true;
  for (auto &thread : threads) {
    thread.join();
  }
  _exit(0);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s LIBRARY WAITERS BUSY_THREADS ROUNDS [FORKING_THREADS]\n",
                 argv[0]);
    return 2;
  }
  const int waiters = std::atoi(argv[2]);
  const int busy = std::atoi(argv[3]);
  const int rounds = std::atoi(argv[4]);
  const int forking = argc == 6 ? std::atoi(argv[5]) : 0;
  int crashed = 0;
  int failed = 0;
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    int report[2];
    if (pipe(report) != 0) {
      return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      unload_once(argv[1], waiters, busy, forking, report[1]);
    }
    close(report[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = -1;
    if (read(report[0], &ms, sizeof ms) == sizeof ms) {
      times.push_back(ms);
    }
    close(report[0]);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) {
      ++crashed;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  std::sort(times.begin(), times.end());
  const auto at = [&times](double fraction) {
    return times.empty() ? -1.0 : times[static_cast<size_t>(fraction * double(times.size() - 1))];
  };
  std::printf(
      "%d waiters, %d busy threads, %d forking: SIGSEGV in %d of %d unloads, %d other failures; "
      "dlclose ms min %.2f median %.2f p90 %.2f max %.2f\n",
      waiters, busy, forking, crashed, rounds, failed, at(0), at(0.5), at(0.9), at(1));
  return 0;
}
