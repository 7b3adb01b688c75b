// The terminal behind a stream: whether there is one, and how many columns it has.
#pragma once

#include <cstdio>

namespace monitor {

bool is_terminal(std::FILE *stream);

// The terminal's width, or 80 when it cannot be told.
int terminal_width(std::FILE *stream);

} // namespace monitor
