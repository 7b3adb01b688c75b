// Running code around the process's fork() calls (pthread_atfork), and telling a fork's child from
// its parent. Windows has no fork: there the hook is never called.
#pragma once

namespace sineblocks {

// Registered from this module, so the system drops the hook when the library is unloaded.
void install_fork_hook(void (*prepare)(), void (*parent)(), void (*child)());

// The calling process, as a number that differs between a fork's parent and its child.
long current_process();

#ifdef _WIN32
inline void install_fork_hook(void (*)(), void (*)(), void (*)()) {}
inline long current_process() { return 0; }
#endif

} // namespace sineblocks
