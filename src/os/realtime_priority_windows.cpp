#include "realtime_priority.hpp"

#include <windows.h>

namespace sineblocks {

namespace {

// The task this thread joined, if it did, and avrt.dll, which stays loaded for it.
thread_local HANDLE task_of_this_thread = nullptr;
thread_local HMODULE avrt_of_this_thread = nullptr;

} // namespace

bool raise_to_realtime() noexcept {
  // avrt.dll is not loaded in every process, and not on every system: loaded here, on the worker,
  // whose task it registers, and kept until end_realtime ends the task.
  using characteristics_fn = HANDLE(WINAPI *)(LPCWSTR, LPDWORD);
  const HMODULE avrt = LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (avrt != nullptr) {
    const auto set_characteristics = reinterpret_cast<characteristics_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    DWORD task = 0;
    if (set_characteristics != nullptr) {
      task_of_this_thread = set_characteristics(L"Pro Audio", &task);
    }
    if (task_of_this_thread != nullptr) {
      avrt_of_this_thread = avrt;
      return true;
    }
    FreeLibrary(avrt);
  }
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void end_realtime() noexcept {
  if (task_of_this_thread == nullptr) {
    return; // a time-critical priority ends with the thread
  }
  using revert_fn = BOOL(WINAPI *)(HANDLE);
  const auto revert = reinterpret_cast<revert_fn>(reinterpret_cast<void (*)()>(
      GetProcAddress(avrt_of_this_thread, "AvRevertMmThreadCharacteristics")));
  if (revert != nullptr) {
    revert(task_of_this_thread);
  }
  FreeLibrary(avrt_of_this_thread);
  task_of_this_thread = nullptr;
  avrt_of_this_thread = nullptr;
}

} // namespace sineblocks
