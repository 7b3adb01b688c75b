// Text fitted to a terminal's width: what the monitor prints (the summary, --help, --version)
// fits it, 80 columns where there is no terminal.
#pragma once

#include <cstddef>
#include <string>

namespace monitor {

// Characters, not bytes, of UTF-8 text: the columns it takes on a terminal, and what the plot's
// label widths go by.
size_t columns(const std::string &text);

// Each line of `text` longer than `width` columns broken at its last space that fits, the rest on
// continuation lines with a hanging indent: under the text after the line's first gap of two or
// more spaces (an option's description in --help), else two columns in from the line's own
// indent. A word longer than the room (a path) stays whole.
std::string fit_lines(const std::string &text, size_t width);

} // namespace monitor
