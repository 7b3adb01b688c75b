// The library under test as a Windows host finds it: sineblocks.dll beside the test program,
// loaded by its full path (LoadLibraryW through the host class), entry points by GetProcAddress.
#pragma once

#include "sineblocks_host.hpp" // <windows.h>, as the host class includes it

#include <cstring>
#include <string>

namespace host_support {

// The test program's own file.
inline std::wstring program_path() {
  std::wstring path(32768, L'\0'); // the longest path Windows has
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

inline std::wstring library_beside_the_program() {
  std::wstring path = program_path();
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"sineblocks.dll";
}

inline const std::wstring LIBRARY_WIDE_PATH = library_beside_the_program();

inline std::string utf8_of(const std::wstring &path) {
  std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0,
                                                           nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  utf8.pop_back(); // the terminating null the conversion counted
  return utf8;
}

inline const std::string LIBRARY_PATH = utf8_of(LIBRARY_WIDE_PATH);
inline const char *const LIBRARY = LIBRARY_PATH.c_str();

// An entry point of the library under test, called directly rather than through the host class,
// for calls the class never makes (null arguments). The library must already be loaded.
template <class Function> Function entry_point(const char *name) {
  const HMODULE module = GetModuleHandleW(L"sineblocks.dll");
  const FARPROC symbol = module != nullptr ? GetProcAddress(module, name) : nullptr;
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

inline bool library_is_loaded() { return GetModuleHandleW(L"sineblocks.dll") != nullptr; }

} // namespace host_support
