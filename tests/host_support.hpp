// What the host tests share: the library under test, the wave it must produce, and ways to wait
// for it without racing it.
#pragma once

#include "sineblocks.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace host_support {

inline const char *const LIBRARY = SINEBLOCKS_LIBRARY_PATH;

using block = std::array<double, BLOCK_SIZE>;
using clock = std::chrono::steady_clock;

// Sample n of a run, counted over all its blocks.
inline double stream_sample(uint64_t n) {
  return std::sin(static_cast<double>(n % 1000) * 0.00628318);
}

// The samples of the n-th block of a run (n from 1).
inline block expected_block(uint64_t n) {
  block b;
  for (uint64_t j = 0; j < BLOCK_SIZE; ++j) {
    b[j] = stream_sample(BLOCK_SIZE * (n - 1) + j);
  }
  return b;
}

// Bit for bit, so that -0.0 against 0.0 or a rounding difference counts.
inline bool same_bits(const block &a, const block &b) {
  for (size_t j = 0; j < a.size(); ++j) {
    if (std::bit_cast<uint64_t>(a[j]) != std::bit_cast<uint64_t>(b[j])) {
      return false;
    }
  }
  return true;
}

// Relaxed atomic loads: the worker may be rewriting the block, and the read must stay defined.
inline block read_block(buffer_blocks &record, int32_t k) {
  block b;
  for (size_t j = 0; j < BLOCK_SIZE; ++j) {
    b[j] = std::atomic_ref<double>(record.blocks[k][j]).load(std::memory_order_relaxed);
  }
  return b;
}

inline int32_t read_field(int32_t &field) {
  return std::atomic_ref<int32_t>(field).load(std::memory_order_acquire);
}

inline void write_field(int32_t &field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}

// Polls `done` every 100 us until it holds or `limit` has passed; returns whether it held.
inline bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + limit;
  while (!done()) {
    if (clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// An entry point of the library under test, called directly rather than through the host class,
// for calls the class never makes (null arguments). The library must already be loaded.
template <class Function> Function entry_point(const char *name) {
  void *const handle = dlopen(LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  void *const symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (handle != nullptr) {
    dlclose(handle); // only drops the reference RTLD_NOLOAD took
  }
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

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
