// The copy's block load (protocol/block_load.hpp) in the processor's own instructions, where this
// file has them: vector loads and stores that the compiler cannot see as C++ accesses (inline asm
// with the pointers as inputs and a "memory" clobber), followed inside by what an acquire fence
// orders. The one read of shared samples that is not a C++ atomic access; docs/protocol.md ("The
// validated copy") gives the argument, processor by processor.
#pragma once

#include <cstddef>

#if ((defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)) || defined(__aarch64__)
#define SINEBLOCKS_VECTOR_LOAD 1
#endif

namespace sineblocks {

#ifdef SINEBLOCKS_VECTOR_LOAD
// Copies `bytes` from `from` to `to`, which do not overlap, in steps of this many bytes.
inline constexpr std::size_t VECTOR_LOAD_STEP = 128;

// Copies `bytes`, a multiple of VECTOR_LOAD_STEP above 0, then keeps every load of the copy
// before each later load and store of the thread.
void vector_load(void *to, const void *from, std::size_t bytes) noexcept;

#if defined(__x86_64__) || defined(__i386__)
// vector_load's two ways on x86, which it chooses between at each call: 32-byte AVX moves where
// the processor and the system offer them, else 16-byte SSE2 ones. Both, for the tests.
bool avx_usable() noexcept;
void vector_load_avx(void *to, const void *from, std::size_t bytes) noexcept;
void vector_load_sse2(void *to, const void *from, std::size_t bytes) noexcept;
#endif
#endif

} // namespace sineblocks
