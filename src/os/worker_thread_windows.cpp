#include "worker_thread.hpp"

#include "system_function_windows.hpp"
#include "worker_launch.hpp"

#include <windows.h>

namespace sineblocks {

namespace {

// SetThreadDescription exists from Windows 10 1607 on.
void name_this_thread() {
  using set_description_fn = HRESULT(WINAPI *)(HANDLE, PCWSTR);
  const auto set_description =
      system_function<set_description_fn>(L"kernel32.dll", "SetThreadDescription");
  if (set_description != nullptr) {
    set_description(GetCurrentThread(), L"sineblocks");
  }
}

} // namespace

// Windows has no asynchronous signals to keep off the worker.
std::thread start_worker_thread(worker_routine routine, bool realtime, bool &granted) {
  return launch_worker(name_this_thread, routine, realtime, granted);
}

} // namespace sineblocks
