/*
 * Builds the path of sineblocks.dll in the running executable's folder.
 */
#include "default_library.hpp"

#include <windows.h>

#include <filesystem>
#include <string>

namespace monitor {

std::string default_library_path() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length;
  // A length equal to the buffer's size means a truncated path.
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
         self.size()) {
    self.resize(self.size() * 2);
  }
  self.resize(length);
  return (std::filesystem::path(self).parent_path() / "sineblocks.dll").string();
}

} // namespace monitor
