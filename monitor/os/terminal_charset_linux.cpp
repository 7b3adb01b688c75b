/*
 * Says yes only when the current locale's codeset is named exactly UTF-8.
 */
#include "terminal_charset.hpp"

#include <langinfo.h>

#include <cstring>

namespace monitor {

bool terminal_takes_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

} // namespace monitor
