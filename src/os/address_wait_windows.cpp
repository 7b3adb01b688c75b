#include "address_wait.hpp"

#include <windows.h>

#include <synchapi.h>

namespace sineblocks {

void wait_on_word(uint32_t &word, uint32_t expected, std::chrono::nanoseconds timeout) {
  // Rounded up to whole milliseconds, the unit WaitOnAddress takes, so it never gives up early;
  // INFINITE is one more than the longest finite wait.
  DWORD ms = INFINITE;
  if (timeout != std::chrono::nanoseconds::max()) {
    const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    ms = static_cast<DWORD>(rounded < INFINITE ? rounded : INFINITE - 1);
  }
  // A timeout, a spurious return and a change all send the caller back to its own check.
  (void)WaitOnAddress(&word, &expected, sizeof word, ms);
}

void wake_all_on_word(uint32_t &word) { WakeByAddressAll(&word); }

} // namespace sineblocks
