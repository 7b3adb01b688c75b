// The terminal behind a stream: whether there is one, how many columns it has, and whether it
// shows UTF-8.
#pragma once

#include <cstdio>

namespace monitor {

bool is_terminal(std::FILE *stream);

// The terminal's width, or 80 when it cannot be told.
int terminal_width(std::FILE *stream);

// On Linux the character set of the locale (LC_CTYPE, which main takes from the environment);
// on Windows the console's output code page (65001).
bool terminal_takes_utf8();

} // namespace monitor
