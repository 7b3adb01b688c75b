// What only the Linux host tests use: children made by fork, and the threads of this process as
// /proc shows them.
#pragma once

#include "host_support.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace host_support {

// Threads of this process whose name is `name`.
inline int threads_named(const std::string &name) {
  int found = 0;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    found += std::getline(comm, line) && line == name;
  }
  return found;
}

// Whether the thread `tid` of this process is asleep (its state in /proc is S).
inline bool thread_sleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')'); // the name may hold spaces and parentheses
  return name_end != std::string::npos && text.compare(name_end, 4, ") S ") == 0;
}

struct child_result {
  int wait_status;
  std::chrono::milliseconds lifetime;
};

// Runs `body` in a forked child that ends with _exit(body()), for cases that must not run the
// process's exit handling or must watch it from outside.
inline child_result run_in_child(const std::function<int()> &body) {
  const auto start = clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(body());
  }
  int status = -1;
  if (pid > 0) {
    waitpid(pid, &status, 0);
  }
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start)};
}

// Waits for the child `pid` for at most `limit`; a child still running then is killed, and the
// result is -1, so that a hang fails the test instead of outliving it.
inline int wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return status;
}

} // namespace host_support
