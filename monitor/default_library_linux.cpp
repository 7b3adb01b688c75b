#include "default_library.hpp"

#include <filesystem>
#include <system_error>

namespace monitor {

// In the build tree the library sits beside the monitor; installed, the monitor is in /usr/bin
// and the library wherever the system loader finds its SONAME.
std::string default_library_path() {
  constexpr const char *SONAME = "libsineblocks.so.1";
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / SONAME;
    if (std::filesystem::exists(beside, error)) {
      return beside.string();
    }
  }
  return SONAME;
}

} // namespace monitor
