// An SVG picture of a run: the last block's waveform, and a histogram of the observed intervals
// against the requested period.
#pragma once

#include "sineblocks.h"

#include <ostream>
#include <span>
#include <vector>

namespace monitor {

void write_svg_plot(std::ostream &out, std::span<const double, BLOCK_SIZE> last_block,
                    const std::vector<double> &intervals_us, double period_us);

} // namespace monitor
