// What a host's signal handler may call: the reads, which take no lock, so that a handler that
// interrupts the host's own start or stop, which holds the control lock, still returns at once
// with right answers.
#include "child_process_linux.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace host_support;
using namespace std::chrono_literals;

namespace {

using signal_handler = host;

// What the controlling thread is doing when the handler interrupts it.
enum class phase { idle, starting, restarting, running, stopping };

// The blocks of a run repeat every 125: 125 * 1024 samples are a whole number of the wave's 1000.
constexpr int32_t WAVE_BLOCKS = 125;

// The handler's whole world, set up before it is installed: the entry points (dlsym is no call
// for a handler), what they must answer, and what it saw, in lock-free atomics.
struct handler_state {
  decltype(&::get_fill_count) get_fill_count;
  decltype(&::get_buffer_blocks) get_buffer_blocks;
  decltype(&::copy_latest_block) copy_latest_block;
  decltype(&::is_producing) is_producing;
  decltype(&::get_steady_origin_ns) get_steady_origin_ns;
  decltype(&::get_version_number) get_version_number;
  decltype(&::wait_fill_count) wait_fill_count;

  buffer_blocks *record;
  uint32_t version;
  int64_t first_start_ns;  // no steady origin can come before it
  std::vector<block> wave; // blocks 1 to WAVE_BLOCKS, made with the platform's sin beforehand
  block copied;            // the handler's copy: it never runs on two threads, nor within itself

  std::atomic<phase> now{phase::idle};
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> inside_starts{0};
  std::atomic<uint32_t> inside_stops{0};
  std::atomic<uint32_t> copies{0};
  std::atomic<uint32_t> no_blocks{0};
  std::atomic<uint32_t> overtaken{0};
  std::atomic<const char *> first_wrong{nullptr};
};

handler_state *state = nullptr;

void wrong(const char *what) {
  const char *none = nullptr;
  state->first_wrong.compare_exchange_strong(none, what);
}

// A wait with time-out 0 in a handler returns what it finds; 1 s is far beyond any preemption,
// far below the 30 s between blocks of the long runs.
constexpr int64_t AT_ONCE_NS = 1'000'000'000;

// Every call a handler may make, each checked. The thread it interrupted is the only one that
// starts and stops, so the run stays the same until it returns: only the worker moves the count.
extern "C" void call_what_a_handler_may(int) {
  const int saved_errno = errno;
  handler_state &s = *state;
  const phase during = s.now.load();
  s.calls.fetch_add(1);
  if (during == phase::starting || during == phase::restarting) {
    s.inside_starts.fetch_add(1);
  } else if (during == phase::stopping) {
    s.inside_stops.fetch_add(1);
  }

  const int32_t before = s.get_fill_count();
  const int64_t wait_began = sineblocks::monotonic_ns();
  const int32_t waited = s.wait_fill_count(before, 0);
  if (sineblocks::monotonic_ns() - wait_began > AT_ONCE_NS) {
    wrong("wait_fill_count(seen, 0) did not return at once");
  }
  int32_t count = -1;
  const int32_t status = s.copy_latest_block(s.copied.data(), &count);
  const int32_t after = s.get_fill_count();
  if (waited < before || waited > after) {
    wrong("wait_fill_count(seen, 0) answered a count the run never had then");
  }
  switch (status) {
  case SINEBLOCKS_COPIED:
    s.copies.fetch_add(1);
    if (count < 1 || count < before || count > after) {
      wrong("a copy labelled with a count the run never had then");
    } else if (!same_bits(s.copied, s.wave[static_cast<size_t>((count - 1) % WAVE_BLOCKS)])) {
      wrong("a copied block that does not hold its count's samples");
    }
    break;
  case SINEBLOCKS_NO_BLOCK:
    s.no_blocks.fetch_add(1);
    break;
  case SINEBLOCKS_OVERTAKEN:
    s.overtaken.fetch_add(1);
    break;
  default:
    wrong("copy_latest_block neither copied nor said no block or overtaken");
  }

  const int32_t producing = s.is_producing();
  if ((during == phase::running || during == phase::restarting) && producing != 1) {
    wrong("is_producing not 1 while a worker runs, or during a restart");
  } else if (during == phase::idle && producing != 0) {
    wrong("is_producing not 0 after the stop");
  } else if (producing != 0 && producing != 1) {
    wrong("is_producing neither 0 nor 1");
  }
  const int64_t origin = s.get_steady_origin_ns();
  if (origin != -1 && (origin < s.first_start_ns || origin > sineblocks::monotonic_ns())) {
    wrong("a steady origin before the first start or in the future");
  }
  buffer_blocks *record = nullptr;
  s.get_buffer_blocks(&record);
  if (record != s.record) {
    wrong("get_buffer_blocks gave another address");
  }
  if (s.get_version_number() != s.version) {
    wrong("get_version_number gave another version");
  }
  errno = saved_errno;
}

// Blocks every 200 us, so that copies find counts beyond 1, and one every 30 s, so that a wait
// that waited for the next block would hang; each paced both ways.
struct start_case {
  uint32_t period_ms;
  uint32_t period_us;
  uint32_t flags;
};
constexpr std::array<start_case, 4> STARTS{
    {{0, 200, 0}, {0, 200, SINEBLOCKS_STEADY}, {30000, 0, 0}, {30000, 0, SINEBLOCKS_STEADY}}};

// Enough handler calls inside the control calls and enough copies to trust the run, reached in
// about a second natively; a slow machine takes longer, up to the limit.
constexpr uint32_t AT_LEAST = 300;
constexpr auto LEAST_RUN = 1s;
constexpr auto LONGEST_RUN = 15s;

TEST_F(signal_handler, reads_at_once_and_rightly_while_it_interrupts_starts_and_stops) {
  const auto result = run_in_child([this] {
    alarm(30); // a call that never returns, in the handler or in the control call, ends the child
    static handler_state s;
    s.get_fill_count = entry_point<decltype(&::get_fill_count)>("get_fill_count");
    s.get_buffer_blocks = entry_point<decltype(&::get_buffer_blocks)>("get_buffer_blocks");
    s.copy_latest_block = entry_point<decltype(&::copy_latest_block)>("copy_latest_block");
    s.is_producing = entry_point<decltype(&::is_producing)>("is_producing");
    s.get_steady_origin_ns = entry_point<decltype(&::get_steady_origin_ns)>("get_steady_origin_ns");
    s.get_version_number = entry_point<decltype(&::get_version_number)>("get_version_number");
    s.wait_fill_count = entry_point<decltype(&::wait_fill_count)>("wait_fill_count");
    s.record = &record;
    s.version = lib->version_number();
    s.first_start_ns = sineblocks::monotonic_ns();
    for (int32_t n = 1; n <= WAVE_BLOCKS; ++n) {
      s.wave.push_back(expected_block(static_cast<uint64_t>(n)));
    }
    state = &s;
    const auto start_producing = entry_point<decltype(&::start_producing)>("start_producing");
    const auto terminer = entry_point<decltype(&::terminer)>("terminer");

    struct sigaction action {};
    action.sa_handler = call_what_a_handler_may;
    action.sa_flags = SA_RESTART;
    child_check(sigaction(SIGUSR1, &action, nullptr) == 0, "no handler");
    // Aimed at this thread, the controlling one, every 200 us.
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGUSR1;
    event._sigev_un._tid = gettid(); // glibc 2.36 has no other name for it
    timer_t timer{};
    child_check(timer_create(CLOCK_MONOTONIC, &event, &timer) == 0, "no timer");
    const itimerspec every{{0, 200'000}, {0, 200'000}};
    child_check(timer_settime(timer, 0, &every, nullptr) == 0, "the timer did not start");

    std::minstd_rand random(1);
    bool running = false;
    const auto began = clock::now();
    const auto enough = [&] {
      const auto elapsed = clock::now() - began;
      return elapsed >= LONGEST_RUN || (elapsed >= LEAST_RUN && s.inside_starts >= AT_LEAST &&
                                        s.inside_stops >= AT_LEAST && s.copies >= AT_LEAST);
    };
    while (!enough()) {
      const start_case &c = STARTS[random() % STARTS.size()];
      s.now = running ? phase::restarting : phase::starting;
      child_check(start_producing(c.period_ms, c.period_us, c.flags) == SINEBLOCKS_STARTED,
                  "a start failed");
      s.now = phase::running;
      running = true;
      if (random() % 4 == 0) {
        std::this_thread::sleep_for(500us); // some blocks of a short run for the copies
      }
      if (random() % 2 == 0) {
        s.now = phase::stopping;
        terminer();
        s.now = phase::idle;
        running = false;
      }
    }
    timer_delete(timer);
    terminer();
    std::printf("handler calls %u: %u inside starts, %u inside stops; copies %u, no block %u, "
                "overtaken %u\n",
                s.calls.load(), s.inside_starts.load(), s.inside_stops.load(), s.copies.load(),
                s.no_blocks.load(), s.overtaken.load());
    std::fflush(stdout);
    const char *const first_wrong = s.first_wrong.load();
    child_check(first_wrong == nullptr, first_wrong);
    child_check(s.inside_starts >= AT_LEAST && s.inside_stops >= AT_LEAST,
                "too few handler calls inside starts and stops");
    child_check(s.copies >= AT_LEAST, "too few copies");
  });
  if (WIFSIGNALED(result.wait_status)) {
    FAIL() << (WTERMSIG(result.wait_status) == SIGALRM
                   ? "a call hung: the handler's or the interrupted control call"
                   : "the child crashed, signal " + std::to_string(WTERMSIG(result.wait_status)));
  }
  EXPECT_EQ(WEXITSTATUS(result.wait_status), 0) << result.failed_check;
}

} // namespace
