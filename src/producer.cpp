#include "producer.hpp"

#include "atomic_access.hpp"
#include "os/fork_hook.hpp"
#include "os/interruptible_sleep.hpp"
#include "os/monotonic_clock.hpp"
#include "os/process_exit.hpp"
#include "os/worker_cpu_clock.hpp"
#include "os/worker_thread.hpp"
#include "pacing.hpp"
#include "protocol/publication_protocol.hpp"
#include "protocol/run_protocol.hpp"
#include "wave.hpp"

#include <new>
#include <optional>
#include <utility>

namespace sineblocks {

namespace {

// Static storage inside this module: a later dlopen maps it afresh, all zero.
alignas(producer) unsigned char storage[sizeof(producer)];

producer &the_producer() { return *std::launder(reinterpret_cast<producer *>(storage)); }

void before_fork() { the_producer().before_fork(); }
void in_parent() { the_producer().after_fork_in_parent(); }
void in_child() { the_producer().after_fork_in_child(); }

// Made when the library is loaded, so that no host call is ever the first one: a fork can never
// catch the producer half made and leave its child waiting for the making for ever. Its
// destructor is the teardown, which the runtime runs at dlclose as well as at process exit.
struct lifetime {
  lifetime() {
    new (storage) producer;
    install_fork_hook(before_fork, in_parent, in_child);
  }
  ~lifetime() { the_producer().tear_down(); }
  lifetime(const lifetime &) = delete;
  lifetime &operator=(const lifetime &) = delete;
};

const lifetime library_lifetime;

// How long the teardown waits for the waiters it woke to leave `waiters` (sineblocks.h states it,
// and what an unload costs, in its opening comment). A woken waiter needs microseconds, but on a
// loaded machine it may first wait for a processor: a slice of a few ms for each runnable thread,
// or a cgroup's 100 ms quota period; the bound is far longer than that. Only a waiter that never
// runs again makes the unload, and the loader's lock it holds, wait it all.
constexpr std::chrono::seconds WAITERS_LEAVING_BOUND{1};

// Then the few instructions each waiter has left in the library, needed only by one that lost the
// processor among them; every unload that found a waiter pays it.
constexpr std::chrono::milliseconds WAITERS_EXIT_MARGIN{10};

} // namespace

producer &instance() noexcept {
  producer &p = the_producer();
  p.catch_up_after_fork();
  return p;
}

producer::start_result producer::start(std::chrono::nanoseconds period, bool steady,
                                       bool realtime) noexcept {
  const auto lock = take_control();
  if (torn_down) {
    return start_result::failed;
  }
  // A worker still running is stopped before anything else, so that at most one ever writes.
  stop_locked(true);
  // Taken before the worker exists, and published before start_producing returns, so that a
  // host that reads it then has the origin of the run it started.
  const int64_t origin = steady ? monotonic_ns() : -1;
  reset_for_run<atomic_access>(buffer, publication);
  atomic_access::store(steady_origin_ns, origin, std::memory_order_release);
  running.set();
  bool granted = false;
  try {
    pin.hold(); // before the thread exists, so the worker never runs unpinned
    started_worker started = start_worker_thread(
        [this, period, origin, steady](bool realtime_granted) {
          produce(period, steady ? std::optional<int64_t>(origin) : std::nullopt, realtime_granted);
        },
        realtime);
    worker = std::move(started.thread);
    granted = started.realtime;
  } catch (...) {
    // Out of threads or memory: no exception may cross into a C host, so the producer stays
    // idle and the host learns it from the result, or from is_producing().
    running.clear();
    pin.release();
    atomic_access::store(steady_origin_ns, int64_t{-1},
                         std::memory_order_release); // no block of it
    atomic_access::store(producing, false, std::memory_order_seq_cst);
    release_waiters<atomic_access>(*this); // those that came during the restart
    return start_result::failed;
  }
  // Only once a worker exists: a failed start leaves waiters unblocked.
  atomic_access::store(producing, true, std::memory_order_seq_cst);
  return !realtime || granted ? start_result::started : start_result::started_without_realtime;
}

void producer::produce(std::chrono::nanoseconds period, std::optional<int64_t> steady_origin_ns,
                       bool realtime) noexcept {
  // On the worker thread, which touches only what the loop's protocol names (run_protocol.hpp):
  // the record, `running`, the publication's words and what the waiters sleep on.
  interruptible_sleep sleep(running);
  const worker_cpu_clock cpu(sleep);
  using cap = duty_cap<monotonic_clock, worker_cpu_clock>;
  std::optional<cap> half_time; // only a real-time worker is held to it
  if (realtime) {
    half_time.emplace(cpu, period);
  }
  if (steady_origin_ns) {
    const monotonic_clock::time_point origin{std::chrono::nanoseconds(*steady_origin_ns)};
    produce_blocks<atomic_access>(
        *this, fill_block,
        steady_pacing<monotonic_clock, interruptible_sleep, worker_cpu_clock>(period, sleep, origin,
                                                                              half_time));
  } else {
    produce_blocks<atomic_access>(
        *this, fill_block,
        relative_pacing<monotonic_clock, interruptible_sleep, worker_cpu_clock>(period, sleep,
                                                                                half_time));
  }
}

void producer::stop() noexcept {
  const auto lock = take_control();
  stop_locked();
  pin.release();
}

void producer::tear_down() noexcept {
  // Before the lock: a fork let in waits for the lock at most behind a start or a stop, and a fork
  // from here on takes no lock.
  forking.close_gate();
  {
#ifdef _WIN32
    // At process exit Windows has ended every other thread before this runs, perhaps one that
    // held the lock; nothing is left to stop then, and waiting for the lock would hang the exit.
    // (A running worker pins the library, so FreeLibrary never brings the teardown here early.)
    const std::unique_lock lock(control, std::try_to_lock);
    if (!lock.owns_lock()) {
      return;
    }
#else
    const auto lock = take_control();
#endif
    // Counted before the stop wakes them: one that leaves while the worker is joined still has a
    // few instructions to run in the library.
    const bool had_waiters = atomic_access::load(waiters, std::memory_order_acquire) != 0;
    // The pin stays: on Windows this runs while the library is being unloaded.
    stop_locked();
    torn_down = true;
    if (!process_is_exiting()) {
      await_waiters_leaving(had_waiters);
    }
  }
  // Once the lock is free: a fork let in before the gate closed may still wait for it.
  if (!process_is_exiting()) {
    await_forks_leaving();
  }
}

void producer::stop_locked(bool restarting) noexcept {
  end_run<atomic_access>(*this, restarting);
  // join throws only for a thread that is not joinable or is the caller itself; the first is
  // checked here and the worker never calls an entry point, so neither can happen.
  if (worker.joinable()) {
    worker.join();
  }
}

void producer::await_waiters_leaving(bool had_waiters) noexcept {
  // The run has ended, so every waiter returns as soon as it runs. No call may be in progress when
  // the host unloads the library; for a host that unloads while threads still wait, this narrows
  // the window. A host with no waiter pays nothing.
  if (!had_waiters && atomic_access::load(waiters, std::memory_order_acquire) == 0) {
    return;
  }
  const auto deadline = monotonic_clock::now() + WAITERS_LEAVING_BOUND;
  while (atomic_access::load(waiters, std::memory_order_acquire) != 0 &&
         monotonic_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::this_thread::sleep_for(WAITERS_EXIT_MARGIN);
}

void producer::await_forks_leaving() noexcept {
  // The teardown's last step, with no pause after it: a fork that enters the handlers from here on
  // may still be inside them when the library is unmapped, so the less time from this look to the
  // unmap, the fewer such forks. A fork's parent handler has only its return left once its count
  // is down. Polled briskly, since a host forking in a loop leaves the count at 0 only between its
  // forks; bounded as the waiters are, for a host whose forks overlap without end.
  const auto deadline = monotonic_clock::now() + WAITERS_LEAVING_BOUND;
  while (forking.forks_inside() && monotonic_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

std::unique_lock<std::mutex> producer::take_control() noexcept {
  // A host's own fork handler, on the thread that holds the lock for the fork: it acts as the
  // holder, as it would just before or just after the fork.
  if (forking.held_by_caller()) {
    return {};
  }
  return std::unique_lock(control);
}

long producer::fork_os::current_process() { return sineblocks::current_process(); }

void producer::before_fork() noexcept { forking.before_fork(control); }

void producer::after_fork_in_parent() noexcept { forking.in_parent(control); }

void producer::after_fork_in_child() noexcept {
  forking.in_child(control, [this](bool unloading) { settle_child(unloading); });
}

void producer::catch_up_after_fork() noexcept {
  forking.catch_up(control, [this](bool unloading) { settle_child(unloading); });
}

void producer::settle_child(bool unloading) noexcept {
  // The thread object names a thread of the parent: joining or detaching it would act on an id
  // that means nothing here, or something else. Its storage is reused for an empty one.
  new (&worker) std::thread();
  sineblocks::settle_child<atomic_access>(*this);
  // Forked while the parent unloads the library: the child finds it as after the unload.
  torn_down = torn_down || unloading;
}

} // namespace sineblocks
