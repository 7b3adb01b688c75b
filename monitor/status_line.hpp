// The live status as one line of a given width: the most useful figures first, each in a long
// and a short form; the line takes the long forms when they fit, else the short ones, and drops
// the least useful figures until it fits.
#pragma once

#include "stream_receiver.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace monitor {

struct status_figures {
  double elapsed_s = 0;
  double duration_s = 0;    // 0: no end, so no progress bar
  double asked_rate_hz = 0; // 0: back to back
  const stream_totals *totals = nullptr;
};

// `width` 0: no limit (the line for a log, with every figure in its long form).
std::string status_line(const status_figures &figures, size_t width);

// Columns that `text` takes on a terminal (UTF-8: one per character).
size_t columns(const std::string &text);

// The figure for a value there is nothing to show for yet: an en dash, or a hyphen where the
// terminal's character set is not UTF-8.
const char *no_figure();

} // namespace monitor
