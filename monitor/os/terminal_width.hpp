// How many columns the terminal behind a stream has.
#pragma once

#include <cstdio>

namespace monitor {

// The terminal's width, or 80 when it cannot be told.
int terminal_width(std::FILE *stream);

} // namespace monitor
