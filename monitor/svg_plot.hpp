// An SVG picture of a run to put in a report: a title with the run's parameters, the last block's
// waveform, and a histogram of the observed intervals against the requested period.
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
};

void write_svg_plot(std::ostream &out, const plot_run &run,
                    std::span<const double, BLOCK_SIZE> last_block,
                    const std::vector<double> &intervals_us);

} // namespace monitor
