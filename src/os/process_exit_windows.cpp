#include "process_exit.hpp"

#include <windows.h>

namespace sineblocks {

bool process_is_exiting() {
  // ntdll's own answer, looked up at run time: it is not in the import libraries. Without it the
  // teardown cannot tell a FreeLibrary from an exit, and does not wait: never a hang at exit.
  using shutdown_in_progress_fn = BOOLEAN(NTAPI *)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found =
      ntdll != nullptr ? GetProcAddress(ntdll, "RtlDllShutdownInProgress") : nullptr;
  return found == nullptr ||
         reinterpret_cast<shutdown_in_progress_fn>(reinterpret_cast<void (*)()>(found))() != 0;
}

} // namespace sineblocks
