// Where the monitor looks for the library when not told, and how its help and its errors say so.
// On Windows, beside its own executable; on Linux beside it as well (the build tree), and where
// nothing is beside it (installed), by its SONAME through the system loader.
#pragma once

#include <string>

namespace monitor {

std::string default_library_path();

// The folder the monitor's executable is in.
std::string monitor_folder();

// The help text of --library, and the characters that make a name a path.
extern const char *const LIBRARY_HELP;
extern const char *const PATH_SEPARATORS;

} // namespace monitor
