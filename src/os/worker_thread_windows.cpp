#include "worker_thread.hpp"

#include "system_function_windows.hpp"

#include <windows.h>

#include <utility>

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
std::thread start_named_thread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    name_this_thread();
    body();
  });
}

} // namespace sineblocks
