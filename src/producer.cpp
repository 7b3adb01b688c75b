#include "producer.hpp"

#include "atomic_access.hpp"
#include "fork_handlers.hpp"
#include "publication_protocol.hpp"
#include "run_protocol.hpp"
#include "worker_thread.hpp"

#include <new>

namespace sineblocks {

namespace {

// Its destructor is the teardown. A function-local static of this module, so that the runtime
// runs it at dlclose as well as at process exit.
struct teardown {
  producer &p;
  ~teardown() { p.tear_down(); }
};

} // namespace

producer &instance() {
  // Static storage inside this module: a later dlopen maps it afresh, all zero.
  alignas(producer) static unsigned char storage[sizeof(producer)];
  static producer &the_producer = []() -> producer & {
    producer &p = *new (storage) producer;
    static const teardown at_unload{p};
    install_fork_handlers(p);
    return p;
  }();
  return the_producer;
}

void producer::start(std::chrono::milliseconds period_ms,
                     std::chrono::microseconds period_us) noexcept {
  const std::lock_guard lock(control);
  if (torn_down) {
    return;
  }
  // A worker still running is stopped before anything else, so that at most one ever writes.
  stop_locked();
  reset_for_run<atomic_access>(buffer, publication);
  running.set();
  try {
    pin.hold(); // before the thread exists, so the worker never runs unpinned
    worker = start_worker_thread(period_ms, period_us);
  } catch (...) {
    // Out of threads or memory: no exception may cross into a C host, so the producer stays
    // idle and the host learns it from is_producing().
    running.clear();
    pin.release();
    return;
  }
  producing.store(true); // only once a worker exists: a failed start leaves waiters unblocked
}

void producer::stop() noexcept {
  const std::lock_guard lock(control);
  stop_locked();
  pin.release();
}

void producer::tear_down() noexcept {
#ifdef _WIN32
  // At process exit Windows has ended every other thread before this runs, perhaps one that held
  // the lock; nothing is left to stop then, and waiting for the lock would hang the exit. (A
  // running worker pins the library, so FreeLibrary never brings the teardown here early.)
  const std::unique_lock lock(control, std::try_to_lock);
  if (!lock.owns_lock()) {
    return;
  }
#else
  const std::lock_guard lock(control);
#endif
  // The pin stays: on Windows this runs while the library is being unloaded.
  stop_locked();
  torn_down = true;
}

void producer::stop_locked() noexcept {
  end_run<atomic_access>(*this);
  // join throws only for a thread that is not joinable or is the caller itself; the first is
  // checked here and the worker never calls an entry point, so neither can happen.
  if (worker.joinable()) {
    worker.join();
  }
}

void producer::forget_worker() noexcept {
  // The thread object names a thread of the parent: joining or detaching it would act on an id
  // that means nothing here, or something else. Its storage is reused for an empty one.
  new (&worker) std::thread();
  end_run<atomic_access>(*this);
  atomic_access::store(waiters, uint32_t{0}, std::memory_order_relaxed); // none came along
}

} // namespace sineblocks
