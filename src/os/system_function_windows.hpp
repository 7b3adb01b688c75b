// A function of a system DLL that older Windows versions lack, looked up at run time so that the
// library still loads where it is missing.
#pragma once

#include <windows.h>

namespace sineblocks {

// `name` from the already loaded `module`, as a `Function` pointer; null where it does not exist.
template <class Function> Function system_function(const wchar_t *module, const char *name) {
  const HMODULE loaded = GetModuleHandleW(module);
  const FARPROC found = loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
  // Through a plain function pointer, which every function pointer converts to and back from.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

} // namespace sineblocks
