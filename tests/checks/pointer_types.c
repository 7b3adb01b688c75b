/* The header's pointer types as a C host uses them: each entry point's address is assigned to a
 * variable of its type. A type whose signature or calling convention differs from the entry
 * point's makes the assignment one between incompatible pointers, which fails this build. */
#include "sineblocks.h"

void sineblocks_assign_entry_points(void) {
#define SINEBLOCKS_ENTRY_POINT(name, bytes, major, minor, patch)                                   \
  {                                                                                                \
    sineblocks_##name##_fn pointer = &name;                                                        \
    (void)pointer;                                                                                 \
  }
#include "entry_points.inc"
#undef SINEBLOCKS_ENTRY_POINT
}
