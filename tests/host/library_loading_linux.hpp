// The library under test as a Linux host finds it: by the path the build gives, through dlopen.
#pragma once

#include "sineblocks.h"

#include <dlfcn.h>

#include <cstring>

namespace host_support {

inline const char *const LIBRARY = SINEBLOCKS_LIBRARY_PATH;

// An entry point of the library under test, called directly rather than through the host class,
// for calls the class never makes (null arguments). The library must already be loaded.
template <class Function> Function entry_point(const char *name) {
  void *const handle = dlopen(LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  void *const symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (handle != nullptr) {
    dlclose(handle); // only drops the reference RTLD_NOLOAD took
  }
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

inline bool library_is_loaded() {
  void *const handle = dlopen(LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) {
    dlclose(handle);
  }
  return handle != nullptr;
}

} // namespace host_support
