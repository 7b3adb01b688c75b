#include "realtime_priority.hpp"

#include <windows.h>

namespace sineblocks {

bool raise_to_realtime() noexcept {
  // avrt.dll is not loaded in every process, and not on every system: loaded here, on the worker,
  // whose task it registers (and kept for the process's life, as the task needs it).
  using characteristics_fn = HANDLE(WINAPI *)(LPCWSTR, LPDWORD);
  const HMODULE avrt = LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (avrt != nullptr) {
    const auto set_characteristics = reinterpret_cast<characteristics_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    DWORD task = 0;
    if (set_characteristics != nullptr && set_characteristics(L"Pro Audio", &task) != nullptr) {
      return true;
    }
  }
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

} // namespace sineblocks
