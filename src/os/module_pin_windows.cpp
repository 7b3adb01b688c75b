#include "module_pin.hpp"

#include <windows.h>

#include <system_error>

namespace sineblocks {

namespace {

const char anchor = 0; // any address inside this DLL names it to GetModuleHandleExW

} // namespace

void module_pin::hold() {
  if (module_ != nullptr) {
    return;
  }
  // FROM_ADDRESS without UNCHANGED_REFCOUNT: takes a reference to the module holding `anchor`,
  // that is, to this DLL.
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&anchor), &self)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "cannot hold a reference to sineblocks.dll");
  }
  module_ = self;
}

void module_pin::release() {
  if (module_ != nullptr) {
    FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
  }
}

} // namespace sineblocks
