// What only the Linux host tests use: children made by fork, and the threads of this process as
// /proc shows them.
#pragma once

#include "host_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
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
  std::string failed_check; // what child_check reported in the child or a fork of it, or empty
};

namespace detail {
inline int child_report_fd = -1; // the pipe to the test, in a child of run_in_child
} // namespace detail

// A check in a child of run_in_child, or in a fork of one: when it does not hold, `what` goes to
// the test and the process ends at once with status 1, with no destructor or exit handler run.
inline void child_check(bool held, const char *what) {
  if (held) {
    return;
  }
  if (detail::child_report_fd >= 0) {
    // One write, so that reports of a child and of its own child stay whole; no allocation.
    char newline = '\n';
    const iovec parts[] = {{const_cast<char *>(what), std::strlen(what)}, {&newline, 1}};
    [[maybe_unused]] const ssize_t written = writev(detail::child_report_fd, parts, 2);
  }
  _exit(1);
}

// Runs `body` in a forked child that ends with _exit(0) after it, for cases that must not run the
// process's exit handling or must watch it from outside. What its checks reported is read once
// it has ended; none of it can still be on its way then, as every process that reports is
// waited for by its parent.
inline child_result run_in_child(const std::function<void()> &body) {
  int report[2];
  if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
    return {-1, std::chrono::milliseconds(0), "no pipe for the child's report"};
  }
  const auto start = clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    detail::child_report_fd = report[1];
    body();
    _exit(0);
  }
  close(report[1]);
  int status = -1;
  if (pid > 0) {
    waitpid(pid, &status, 0);
  }
  const auto lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
  std::string failed;
  std::array<char, 512> buffer{};
  for (ssize_t got; (got = read(report[0], buffer.data(), buffer.size())) > 0;) {
    failed.append(buffer.data(), static_cast<size_t>(got));
  }
  close(report[0]);
  for (size_t end; (end = failed.find('\n')) != std::string::npos;) {
    failed.replace(end, 1, end + 1 == failed.size() ? "" : "; ");
  }
  return {status, lifetime, failed};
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
