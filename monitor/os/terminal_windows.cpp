/*
 * Answers the same questions from the console behind the stream and its code page.
 */
#include "terminal.hpp"

#include <windows.h>

#include <io.h>

namespace monitor {

bool is_terminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

int terminal_width(std::FILE *stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(console, &info)) {
    // Both edges are inclusive: 0 to 79 is 80 columns. The visible window counts, not the wider
    // buffer.
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

bool terminal_takes_utf8() { return GetConsoleOutputCP() == CP_UTF8; }

} // namespace monitor
