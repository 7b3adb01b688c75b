#include "worker_thread.hpp"

#include <windows.h>

namespace sineblocks {

namespace {

// SetThreadDescription exists from Windows 10 1607 on; looked up at run time so that the DLL
// still loads where it does not.
void name_this_thread() {
  using set_description_fn = HRESULT(WINAPI *)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found =
      kernel != nullptr ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
  if (found != nullptr) {
    reinterpret_cast<set_description_fn>(reinterpret_cast<void (*)()>(found))(GetCurrentThread(),
                                                                              L"sineblocks");
  }
}

} // namespace

// Windows has no asynchronous signals to keep off the worker.
std::thread start_worker_thread(worker_routine routine, std::chrono::milliseconds period_ms,
                                std::chrono::microseconds period_us) {
  return std::thread([routine, period_ms, period_us] {
    name_this_thread();
    routine(period_ms, period_us);
  });
}

} // namespace sineblocks
