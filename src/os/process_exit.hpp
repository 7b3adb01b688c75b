// Whether the library's teardown runs because the whole process is ending.
#pragma once

namespace sineblocks {

// True on Windows once process exit has begun: every other thread has been ended by then, perhaps
// inside the library, so the teardown must not wait for any of them. Elsewhere the teardown at
// exit runs while the other threads still run, so it is false.
bool process_is_exiting();

#ifndef _WIN32
inline bool process_is_exiting() { return false; }
#endif

} // namespace sineblocks
