/*
 * Compares the console's current output code page with CP_UTF8 on each call.
 */
#include "terminal_charset.hpp"

#include <windows.h>

namespace monitor {

bool terminal_takes_utf8() { return GetConsoleOutputCP() == CP_UTF8; }

} // namespace monitor
