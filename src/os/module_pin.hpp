// Keeps this library loaded while its worker runs, where unloading could not wait for the worker.
//
// On Windows the teardown runs at DLL_PROCESS_DETACH under the loader lock, which a finishing
// thread also needs, so it cannot join a running worker. Instead, while a worker exists the
// library holds a reference to its own module: a host's FreeLibrary then only drops the host's
// reference and returns at once, and the code the worker runs stays mapped. terminer drops the
// library's reference after the join, so a FreeLibrary after terminer unloads. At process exit
// the system has stopped every other thread before the teardown runs, so its join returns at once.
//
// On Linux dlclose runs the teardown outside any lock the worker needs (the library is bound
// immediately, so the worker never enters lazy binding), so the teardown joins the worker and
// nothing needs pinning.
#pragma once

namespace sineblocks {

class module_pin {
public:
  void hold();    // nothing if already held
  void release(); // nothing if not held

#ifdef _WIN32
private:
  void *module_ = nullptr;
#endif
};

#ifndef _WIN32
inline void module_pin::hold() {}
inline void module_pin::release() {}
#endif

} // namespace sineblocks
