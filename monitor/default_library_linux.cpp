#include "default_library.hpp"

#include <filesystem>
#include <system_error>

namespace monitor {

namespace {

constexpr const char *SONAME = "libsineblocks.so.1"; // the binary interface this monitor uses

} // namespace

const char *const LIBRARY_HELP =
    "Path of the library to load (default: libsineblocks.so.1 beside the monitor, else "
    "libsineblocks.so.1 through the system loader, as an installed monitor finds the installed "
    "library). A bare name goes to the system loader";
const char *const PATH_SEPARATORS = "/";

std::string monitor_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// In the build tree the library sits beside the monitor; installed, the monitor is in /usr/bin
// and the library wherever the system loader finds its SONAME.
std::string default_library_path() {
  std::error_code error;
  const std::filesystem::path beside = std::filesystem::path(monitor_folder()) / SONAME;
  return std::filesystem::exists(beside, error) ? beside.string() : SONAME;
}

} // namespace monitor
