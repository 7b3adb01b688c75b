#include "process_exit.hpp"

#include "system_function_windows.hpp"

#include <windows.h>

namespace sineblocks {

bool process_is_exiting() {
  // ntdll's own answer: it is not in the import libraries. Without it the teardown cannot tell a
  // FreeLibrary from an exit, and does not wait: never a hang at exit.
  using shutdown_in_progress_fn = BOOLEAN(NTAPI *)();
  const auto shutdown_in_progress =
      system_function<shutdown_in_progress_fn>(L"ntdll.dll", "RtlDllShutdownInProgress");
  return shutdown_in_progress == nullptr || shutdown_in_progress() != 0;
}

} // namespace sineblocks
