/*
 * Builds the default library path and the wording for errors from the folder of the running
 * executable, which is asked of Windows on each call.
 */
#include "default_library.hpp"

#include <windows.h>

#include <filesystem>
#include <string>

namespace monitor {

const char *const LIBRARY_HELP =
    "Path of the library to load (default: sineblocks.dll beside the monitor). A bare name goes "
    "to the system loader";
const char *const PATH_SEPARATORS = "/\\";

std::string monitor_folder() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length;
  // A return equal to the buffer's size means the path was cut short, so the buffer doubles, 260
  // to 520 and on. A path that fits returns its length without the terminator.
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
         self.size()) {
    self.resize(self.size() * 2);
  }
  self.resize(length);
  return std::filesystem::path(self).parent_path().string();
}

std::string places_looked() { return "beside the monitor (in " + monitor_folder() + ")"; }

std::string default_library_path() {
  return (std::filesystem::path(monitor_folder()) / "sineblocks.dll").string();
}

} // namespace monitor
