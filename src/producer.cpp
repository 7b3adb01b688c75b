#include "producer.hpp"

#include "fill_count_waiting.hpp"

namespace sineblocks {

producer &instance() {
  // A function-local static, not a global: it is built on first use under the runtime's
  // initialisation guard, and its destructor is registered for this module alone, so dlclose runs
  // the teardown and a later dlopen starts from a fresh record.
  static producer the_producer;
  return the_producer;
}

producer::~producer() { stop(); }

void producer::stop() {
  running.store(false);
  producing.store(false);
  release_waiters(*this);
  join_worker();
}

void producer::join_worker() {
  if (worker.joinable()) {
    worker.join();
  }
}

} // namespace sineblocks
