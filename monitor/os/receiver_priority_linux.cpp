/*
 * Finds the worker among the process's threads through /proc and puts the calling thread one
 * priority below it. The worker must already have its name and its real-time priority when
 * raise_receiver_below_worker is called, and lower_receiver must run on the thread that was
 * raised.
 */
#include "receiver_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace monitor {

namespace {

// The SCHED_FIFO priority of this process's thread named "sineblocks", or 0.
int worker_priority() {
  std::error_code error;
  // If the folder cannot be opened, the loop has nothing to visit and the result is 0.
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    // Each entry is named by its thread id, which the sched calls accept in place of a process id.
    const auto thread = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    sched_param parameters{};
    if (name == "sineblocks" && sched_getscheduler(thread) == SCHED_FIFO &&
        sched_getparam(thread, &parameters) == 0) {
      return parameters.sched_priority;
    }
  }
  return 0;
}

} // namespace

const char *const REALTIME_REFUSED =
    "real-time refused: sineblocks.h tells how to get it, at SINEBLOCKS_REALTIME";

std::optional<std::string> raise_receiver_below_worker() {
  const int below = worker_priority() - 1;
  const sched_param parameters{below};
  // SCHED_FIFO starts at 1: no worker found gives -1 and a worker at 1 gives 0, and both end here.
  if (below < 1 || pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) {
    return std::nullopt;
  }
  return "SCHED_FIFO " + std::to_string(below);
}

void lower_receiver() {
  // SCHED_OTHER accepts no priority but 0.
  const sched_param parameters{0};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
}

} // namespace monitor
