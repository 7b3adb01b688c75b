// Where the monitor looks for the library when not told, and how its help and its errors say so.
// On Windows, beside its own executable; on Linux beside it as well (the build tree), then in the
// library folder of the prefix it is installed in, then by its SONAME through the system loader.
#pragma once

#include <string>

namespace monitor {

std::string default_library_path();

// The folder the monitor's executable is in.
std::string monitor_folder();

// Where default_library_path looked, in words, for an error that it did not load.
std::string places_looked();

// The help text of --library, and the characters that make a name a path.
extern const char *const LIBRARY_HELP;
extern const char *const PATH_SEPARATORS;

} // namespace monitor
