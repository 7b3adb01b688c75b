#include "vector_load.hpp"

#include <cstdint>

#ifdef SINEBLOCKS_VECTOR_LOAD

namespace sineblocks {

#if defined(__x86_64__) || defined(__i386__)
// x86 keeps each load in order with every later load and store (the fast string instructions,
// rep movs, are the exception, and are not used), so the fence is the compiler's alone: the
// "memory" clobber keeps every C++ access after the asm, the word's re-read too, after it. Only
// xmm0 to xmm3, which every calling convention lets a function change (64-bit Windows keeps xmm6
// to xmm15 across calls).

namespace {

// A load waits for an earlier store still under way whose address has the same low 12 bits, on
// many x86 processors. Copying forwards, each load would meet the stores just made when the
// destination lies a little ahead of the source modulo 4 KiB (as far as the stores under way
// reach, up to about 1 KiB on the development machine), where a host's stack puts the copy's
// buffer at about one depth of call in five: the copy then took up to 1.6 times as long.
// Copying backwards, they would meet when it lies a little behind. So the copy goes backwards
// when the destination is less than half of 4 KiB ahead, and forwards otherwise.
struct passage {
  std::uintptr_t from; // the first 128 bytes moved, and where they go
  std::uintptr_t to;
  std::uintptr_t end; // `from` once every step is done
  std::uintptr_t step;
};

passage passage_for(void *to, const void *from, std::size_t bytes) {
  const auto source = reinterpret_cast<std::uintptr_t>(from);
  const auto destination = reinterpret_cast<std::uintptr_t>(to);
  if ((destination - source) % 4096 < 2048) {
    const std::uintptr_t last = bytes - VECTOR_LOAD_STEP;
    return {source + last, destination + last, source - VECTOR_LOAD_STEP,
            std::uintptr_t{0} - VECTOR_LOAD_STEP};
  }
  return {source, destination, source + bytes, VECTOR_LOAD_STEP};
}

} // namespace

bool avx_usable() noexcept { return __builtin_cpu_supports("avx"); }

void vector_load_avx(void *to, const void *from, std::size_t bytes) noexcept {
  passage p = passage_for(to, from, bytes);
  // vzeroupper at the end: no caller keeps anything in the upper halves across a call, and left
  // set they would slow the SSE code that follows on many processors.
  asm volatile("1:\n\t"
               "vmovdqu (%[s]), %%ymm0\n\t"
               "vmovdqu 32(%[s]), %%ymm1\n\t"
               "vmovdqu 64(%[s]), %%ymm2\n\t"
               "vmovdqu 96(%[s]), %%ymm3\n\t"
               "vmovdqu %%ymm0, (%[d])\n\t"
               "vmovdqu %%ymm1, 32(%[d])\n\t"
               "vmovdqu %%ymm2, 64(%[d])\n\t"
               "vmovdqu %%ymm3, 96(%[d])\n\t"
               "add %[step], %[s]\n\t"
               "add %[step], %[d]\n\t"
               "cmp %[end], %[s]\n\t"
               "jne 1b\n\t"
               "vzeroupper"
               : [s] "+r"(p.from), [d] "+r"(p.to)
               : [end] "r"(p.end), [step] "r"(p.step)
               : "xmm0", "xmm1", "xmm2", "xmm3", "cc", "memory");
}

void vector_load_sse2(void *to, const void *from, std::size_t bytes) noexcept {
  passage p = passage_for(to, from, bytes);
  asm volatile("1:\n\t"
               "movdqu (%[s]), %%xmm0\n\t"
               "movdqu 16(%[s]), %%xmm1\n\t"
               "movdqu 32(%[s]), %%xmm2\n\t"
               "movdqu 48(%[s]), %%xmm3\n\t"
               "movdqu %%xmm0, (%[d])\n\t"
               "movdqu %%xmm1, 16(%[d])\n\t"
               "movdqu %%xmm2, 32(%[d])\n\t"
               "movdqu %%xmm3, 48(%[d])\n\t"
               "movdqu 64(%[s]), %%xmm0\n\t"
               "movdqu 80(%[s]), %%xmm1\n\t"
               "movdqu 96(%[s]), %%xmm2\n\t"
               "movdqu 112(%[s]), %%xmm3\n\t"
               "movdqu %%xmm0, 64(%[d])\n\t"
               "movdqu %%xmm1, 80(%[d])\n\t"
               "movdqu %%xmm2, 96(%[d])\n\t"
               "movdqu %%xmm3, 112(%[d])\n\t"
               "add %[step], %[s]\n\t"
               "add %[step], %[d]\n\t"
               "cmp %[end], %[s]\n\t"
               "jne 1b"
               : [s] "+r"(p.from), [d] "+r"(p.to)
               : [end] "r"(p.end), [step] "r"(p.step)
               : "xmm0", "xmm1", "xmm2", "xmm3", "cc", "memory");
}

void vector_load(void *to, const void *from, std::size_t bytes) noexcept {
  if (avx_usable()) {
    vector_load_avx(to, from, bytes);
  } else {
    vector_load_sse2(to, from, bytes);
  }
}

#elif defined(__aarch64__)
// AArch64 orders loads only where told: dmb ishld after them keeps each before every later load
// and store, which is what an acquire fence is there. Only v0 to v7, which a function may change
// (v8 to v15 keep their low halves across calls).
void vector_load(void *to, const void *from, std::size_t bytes) noexcept {
  auto *d = static_cast<char *>(to);
  const auto *s = static_cast<const char *>(from);
  asm volatile("1:\n\t"
               "ldp q0, q1, [%[s]]\n\t"
               "ldp q2, q3, [%[s], #32]\n\t"
               "ldp q4, q5, [%[s], #64]\n\t"
               "ldp q6, q7, [%[s], #96]\n\t"
               "add %[s], %[s], #128\n\t"
               "stp q0, q1, [%[d]]\n\t"
               "stp q2, q3, [%[d], #32]\n\t"
               "stp q4, q5, [%[d], #64]\n\t"
               "stp q6, q7, [%[d], #96]\n\t"
               "add %[d], %[d], #128\n\t"
               "cmp %[s], %[end]\n\t"
               "b.ne 1b\n\t"
               "dmb ishld"
               : [s] "+r"(s), [d] "+r"(d)
               : [end] "r"(s + bytes)
               : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "cc", "memory");
}
#endif

} // namespace sineblocks

#endif
