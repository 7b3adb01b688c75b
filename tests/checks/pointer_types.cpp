// The header's pointer types as a C++ host uses them: each entry point's address converts to its
// type, the conversion dropping only noexcept.
#include "sineblocks.h"

#include <type_traits>

#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  static_assert(std::is_convertible_v<decltype(&name), sineblocks_##name##_fn>,                    \
                #name ": its pointer type differs from its declaration");
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT
