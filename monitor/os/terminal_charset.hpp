// Whether the terminal shows UTF-8.
#pragma once

namespace monitor {

// On Linux the character set of the locale (LC_CTYPE, which main takes from the environment);
// on Windows the console's output code page (65001).
bool terminal_takes_utf8();

} // namespace monitor
