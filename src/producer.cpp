#include "producer.hpp"

#include "fill_count_waiting.hpp"
#include "publication_word.hpp"
#include "record_access.hpp"
#include "worker_thread.hpp"

namespace sineblocks {

producer &instance() {
  // A function-local static, not a global: it is built on first use under the runtime's
  // initialisation guard, and its destructor is registered for this module alone, so dlclose runs
  // the teardown and a later dlopen starts from a fresh record.
  static producer the_producer;
  return the_producer;
}

producer::~producer() { stop(); }

void producer::start(std::chrono::milliseconds period_ms,
                     std::chrono::microseconds period_us) noexcept {
  // A worker still running is stopped before anything else, so that at most one ever writes.
  stop();
  // A new version with no block: copies still busy with the last run see the word move.
  publication.store(next_version(publication.load(std::memory_order_relaxed)),
                    std::memory_order_release);
  store_release(buffer.fill_count, 0);
  store_release(buffer.current_block, 1); // the first block of a run is block 0
  running.store(true);
  try {
    pin.hold(); // before the thread exists, so the worker never runs unpinned
    worker = start_worker_thread(period_ms, period_us);
  } catch (...) {
    // Out of threads or memory: no exception may cross into a C host, so the producer stays
    // idle and the host learns it from is_producing().
    running.store(false);
    pin.release();
    return;
  }
  producing.store(true); // only once a worker exists: a failed start leaves waiters unblocked
}

void producer::stop() noexcept {
  running.store(false);
  producing.store(false);
  release_waiters(*this);
  join_worker();
}

void producer::join_worker() noexcept {
  // join throws only for a thread that is not joinable or is the caller itself; the first is
  // checked here and the worker never calls an entry point, so neither can happen.
  if (worker.joinable()) {
    worker.join();
  }
}

} // namespace sineblocks
