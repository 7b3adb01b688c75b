// Where the plot goes: a file beside the target, made when the run starts (so that a path that
// cannot be written fails at once), renamed over the target only when there is a run to show.
// Until then an existing file of that name is left exactly as it was; what the path names and is
// not a regular file is never replaced.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace monitor {

class plot_file {
public:
  // Throws std::runtime_error with the system's reason when the file cannot be made, and when
  // the target exists and is not a regular file.
  explicit plot_file(const std::filesystem::path &target);
  ~plot_file(); // removes the file beside the target unless it was committed
  plot_file(const plot_file &) = delete;
  plot_file &operator=(const plot_file &) = delete;

  std::ostream &out() { return out_; }
  // Puts what was written in place of the target. Throws std::runtime_error when it cannot.
  void commit();

private:
  std::filesystem::path target_;
  std::filesystem::path pending_;
  std::ofstream out_;
  bool committed_ = false;
};

} // namespace monitor
