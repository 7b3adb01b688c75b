#include "running_flag.hpp"

#include <windows.h>

#include <atomic>

namespace sineblocks {

// Manual reset: once a stop has signalled it, every wait on it returns until the next start.
// Without an event (the system refused one), stops fall back to waiting out the sleep.
running_flag::running_flag() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void running_flag::set() {
  std::atomic_ref<uint32_t>(word_).store(1);
  if (event_ != nullptr) {
    ResetEvent(event_);
  }
}

void running_flag::clear() {
  std::atomic_ref<uint32_t>(word_).store(0);
  if (event_ != nullptr) {
    SetEvent(event_);
  }
}

} // namespace sineblocks
