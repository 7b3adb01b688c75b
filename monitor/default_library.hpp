// Where the monitor looks for the library when not told: beside its own executable.
#pragma once

#include <string>

namespace monitor {

std::string default_library_path();

} // namespace monitor
