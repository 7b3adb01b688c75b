// Where the monitor looks for the library when not told: beside its own executable, and on
// Linux, where nothing is beside it, by its SONAME through the system loader.
#pragma once

#include <string>

namespace monitor {

std::string default_library_path();

} // namespace monitor
