#include "address_wait.hpp"

#include <windows.h>

#include <synchapi.h>

namespace sineblocks {

void wait_on_word(int32_t &word, int32_t expected, std::chrono::nanoseconds timeout) {
  // Rounded up to whole milliseconds, the unit WaitOnAddress takes, so it never gives up early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout);
  // A timeout, a spurious return and a change all send the caller back to its own check.
  (void)WaitOnAddress(&word, &expected, sizeof word, static_cast<DWORD>(ms.count()));
}

void wake_all_on_word(int32_t &word) { WakeByAddressAll(&word); }

} // namespace sineblocks
