/*
 * Answers questions about the terminal from the stream's file descriptor and the process's locale.
 */
#include "terminal.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace monitor {

bool is_terminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

int terminal_width(std::FILE *stream) {
  winsize size{};
  // Some terminals report zero columns, which counts as unknown.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

bool terminal_takes_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

} // namespace monitor
