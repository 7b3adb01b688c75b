#include "default_library.hpp"

#include <filesystem>
#include <system_error>

namespace monitor {

std::string default_library_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = error ? std::filesystem::path(".") : self.parent_path();
  return (folder / "libsineblocks.so.1").string();
}

} // namespace monitor
