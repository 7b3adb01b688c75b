// The live status as one line of a given width: the figures in a fixed order, each in a long and
// a short form; the line takes the long forms when they fit, else the short ones, and drops the
// figures that matter least to the run's mode until it fits. For a log, every figure in its long
// form, on as many lines as the width needs.
#pragma once

#include "fitted_text.hpp"
#include "stream_receiver.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace monitor {

// Intervals behind the live line's percentiles: cheap enough to redo several times a second.
inline constexpr size_t LIVE_WINDOW = 10000;

struct status_figures {
  double elapsed_s = 0;
  double duration_s = 0;    // 0: no end, so no progress bar
  double asked_rate_hz = 0; // 0: back to back
  const stream_totals *totals = nullptr;
};

// One line of at most `width` columns.
std::string status_line(const status_figures &figures, size_t width);

// Every figure in its long form, broken between figures into lines of at most `width` columns
// (one figure longer than that stands alone), without a final newline.
std::string status_log(const status_figures &figures, size_t width);

// The figure for a value there is nothing to show for yet: an en dash, or a hyphen where the
// terminal's character set is not UTF-8.
const char *no_figure();

} // namespace monitor
