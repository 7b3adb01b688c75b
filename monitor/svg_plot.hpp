// An SVG picture of a run to put in a report: a title with the run's parameters and the stream's
// verdict, the last block's waveform, and a histogram of the intervals, the time between the
// monitor's receipts of consecutive blocks, against the requested period.
#pragma once

#include "sineblocks.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace monitor {

// What the title says about the run.
struct plot_run {
  uint64_t period_us = 0; // 0: back to back
  bool steady = false;
  std::optional<bool> realtime; // asked for: whether granted
  double elapsed_s = 0;
  std::string library_version;
  std::string library_path;
  // The stream's verdict as run_report::stream_verdict gives it, and the blocks the monitor
  // missed; the worker's jumps where a steady run tells them (none otherwise).
  std::string verdict;
  uint64_t missed = 0;
  std::optional<uint64_t> jumps;
};

void write_svg_plot(std::ostream &out, const plot_run &run,
                    std::span<const double, BLOCK_SIZE> last_block,
                    const std::vector<double> &intervals_us);

} // namespace monitor
