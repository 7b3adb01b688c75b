#include "default_library.hpp"

#include <filesystem>
#include <system_error>

namespace monitor {

namespace {

constexpr const char *SONAME = "libsineblocks.so.1"; // the binary interface this monitor uses

// Where an installed library is, from the monitor's folder: CMake's CMAKE_INSTALL_LIBDIR beside
// its bin folder (or that folder itself, when it was given as an absolute path).
std::filesystem::path installed_beside(const std::filesystem::path &folder) {
  return (folder / ".." / SINEBLOCKS_INSTALL_LIBDIR / SONAME).lexically_normal();
}

} // namespace

const char *const LIBRARY_HELP =
    "Path of the library to load (default: libsineblocks.so.1 beside the monitor, else in "
    "../" SINEBLOCKS_INSTALL_LIBDIR " from the monitor's folder, as the install puts it, else "
    "libsineblocks.so.1 through the system loader). A bare name goes to the system loader";
const char *const PATH_SEPARATORS = "/";

std::string monitor_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

std::string places_looked() {
  return "beside the monitor (in " + monitor_folder() + "), in " +
         installed_beside(monitor_folder()).parent_path().string() +
         ", then asked the system loader";
}

// In the build tree the library sits beside the monitor; installed under a prefix, in the
// prefix's library folder, whatever the prefix; else wherever the system loader finds its
// SONAME.
std::string default_library_path() {
  const std::filesystem::path folder = monitor_folder();
  for (const std::filesystem::path &candidate : {folder / SONAME, installed_beside(folder)}) {
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) {
      return candidate.string();
    }
  }
  return SONAME;
}

} // namespace monitor
