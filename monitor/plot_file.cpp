#include "plot_file.hpp"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace monitor {

namespace {

std::filesystem::path pending_beside(const std::filesystem::path &target) {
  // A name no other run picks: monitors may run side by side with the same --plot.
  // Appended piece by piece: GCC 12 warns falsely about overlaps in a chain of `+`.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name(".");
  name.append(target.filename().string()).append(".").append(std::to_string(stamp));
  name.append(".part");
  return target.parent_path() / name;
}

} // namespace

plot_file::plot_file(const std::filesystem::path &target)
    : target_(target), pending_(pending_beside(target)) {
  // Only a file is replaced: a folder, a FIFO or a device at the path is refused, and never
  // removed.
  std::error_code ignored;
  if (const auto existing = std::filesystem::status(target_, ignored);
      std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing)) {
    throw std::runtime_error("cannot write " + target_.string() + ": not a regular file");
  }
  errno = 0;
  out_.open(pending_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    const std::string reason =
        errno != 0 ? std::generic_category().message(errno) : "cannot create a file there";
    throw std::runtime_error("cannot write " + target_.string() + ": " + reason);
  }
}

plot_file::~plot_file() {
  if (!committed_) {
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(pending_, ignored);
  }
}

void plot_file::commit() {
  out_.close();
  if (!out_) {
    throw std::runtime_error("cannot write " + target_.string() + ": the disk refused the plot");
  }
  std::error_code error;
  std::filesystem::rename(pending_, target_, error);
  if (error) {
    throw std::runtime_error("cannot write " + target_.string() + ": " + error.message());
  }
  committed_ = true;
}

} // namespace monitor
