// The list of entry points against the header that declares them: each listed name is declared,
// with arguments that a 32-bit stdcall caller pushes as the listed number of bytes, and no entry
// point is listed as added by a version later than the header's. (The configuration checks that
// the header declares no entry point the list lacks.) The list of start_producing's flags against
// the same header and the C++ host class, which gates each flag on its version; the host tests
// hold the library to refusing every bit the list lacks.
#include "sineblocks.h"
#include "sineblocks_host.hpp"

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

constexpr uint32_t version(uint32_t major, uint32_t minor, uint32_t patch) {
  return major * 10000 + minor * 100 + patch;
}

#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  static_assert(argument_bytes(&name) == (bytes), #name ": the listed argument bytes are wrong");
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT

TEST(entry_point_list, adds_nothing_after_the_version_the_header_states) {
#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  EXPECT_LE(version(major, minor, patch), SINEBLOCKS_VERSION_NUMBER) << #name;
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT
}

uint32_t start_producing_since() {
#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  if (std::string(#name) == "start_producing") {                                                   \
    return version(major, minor, patch);                                                           \
  }
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT
  return 0;
}

TEST(flag_list, each_flag_is_one_bit_of_start_producing_no_later_than_the_header) {
  uint32_t seen = 0;
#define SINEBLOCKS_FLAG(name, major, minor, patch)                                                 \
  EXPECT_EQ(name &(name - 1), 0U) << #name " is not one bit";                                      \
  EXPECT_EQ(seen &name, 0U) << #name " is listed twice";                                           \
  seen |= name;                                                                                    \
  EXPECT_GE(version(major, minor, patch), start_producing_since()) << #name;                       \
  EXPECT_LE(version(major, minor, patch), SINEBLOCKS_VERSION_NUMBER) << #name;
#include "flags.inc"
#undef SINEBLOCKS_FLAG
  EXPECT_NE(seen, 0U);
}

TEST(flag_list, is_the_versions_the_host_class_gates_each_flag_on) {
#define SINEBLOCKS_FLAG(name, major, minor, patch)                                                 \
  EXPECT_EQ(sineblocks::flag_since(name), version(major, minor, patch)) << #name;
#include "flags.inc"
#undef SINEBLOCKS_FLAG
}

} // namespace
