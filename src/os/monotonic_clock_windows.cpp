#include "monotonic_clock.hpp"

#include <windows.h>

namespace sineblocks {

int64_t monotonic_ns() {
  // The frequency is fixed at boot; QueryPerformanceCounter cannot fail from Windows XP on.
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  const auto t = static_cast<int64_t>(count.QuadPart);
  return t / frequency * 1'000'000'000 + t % frequency * 1'000'000'000 / frequency;
}

} // namespace sineblocks
