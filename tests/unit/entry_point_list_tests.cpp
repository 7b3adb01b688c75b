// The list of entry points against the header that declares them: each listed name is declared,
// with arguments that a 32-bit stdcall caller pushes as the listed number of bytes, and no entry
// point is listed as added by a version later than the header's. (The configuration checks that
// the header declares no entry point the list lacks.)
#include "sineblocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace {

// Each argument takes whole 4-byte words of the stack; a pointer one word on a 32-bit target.
template <class T> constexpr unsigned stack_bytes() {
  return std::is_pointer_v<T> ? 4U : static_cast<unsigned>((sizeof(T) + 3) / 4 * 4);
}
template <class R, class... Args> constexpr unsigned argument_bytes(R (*)(Args...) noexcept) {
  return (0U + ... + stack_bytes<Args>());
}

#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  static_assert(argument_bytes(&name) == (bytes), #name ": the listed argument bytes are wrong");
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT

TEST(entry_point_list, adds_nothing_after_the_version_the_header_states) {
#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  EXPECT_LE((major)*10000 + (minor)*100 + (patch), SINEBLOCKS_VERSION_NUMBER) << #name;
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT
}

} // namespace
