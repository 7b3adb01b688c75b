// The clock of the real-time worker's duty cap on Linux: its own processor time, so that its
// sleeps, or a process stopped mid-fill, never count as its work, while a fill does.
#include "os/worker_cpu_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using sineblocks::monotonic_clock;

TEST(thread_clock, stands_still_while_the_thread_sleeps_and_runs_while_it_works) {
  sineblocks::running_flag running;
  sineblocks::interruptible_sleep sleeper(running);
  const sineblocks::worker_cpu_clock cpu(sleeper);
  // The worker's own sleep: processor time is spent entering and leaving it, far less than it
  // lasts, however loaded or emulated the machine.
  const auto before_sleep = cpu.now();
  sleeper.sleep_until(monotonic_clock::now() + 50ms);
  EXPECT_LT(cpu.now() - before_sleep, 25ms) << "the sleep counted as work";
  // Work until the clock has moved on by 10 ms; on a wall clock that is 10 ms, on a loaded
  // machine's processor time longer, and only a clock that never moves takes all of the bound.
  const auto before_work = cpu.now();
  const auto bound = monotonic_clock::now() + 10s;
  while (cpu.now() - before_work < 10ms && monotonic_clock::now() < bound) {
  }
  EXPECT_GE(cpu.now() - before_work, 10ms) << "work did not count";
}

} // namespace
