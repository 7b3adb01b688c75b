// The copy's block load as the library does it on this processor, and each of the processor's own
// ways of doing it (vector_load.hpp): the block's samples exactly, wherever the record puts them
// (8-byte aligned, at any place in a cache line) and wherever the copy's buffer lies against them
// (x86 copies backwards or forwards by that), and nothing written beside them. What they order
// is the models' part (docs/protocol.md).
#include "atomic_access.hpp"
#include "vector_load.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SAMPLES_PER_LINE = 64 / sizeof(double);
constexpr std::size_t SAMPLES_PER_PAGE = 4096 / sizeof(double);
constexpr double UNTOUCHED = -7.25; // what the copy's buffer and its neighbours hold before
constexpr double BESIDE = -3.75;    // the record beside the block: a copy of it shows too

using block = double[BLOCK_SIZE];
using staged_block = std::array<double, BLOCK_SIZE>;

struct way {
  const char *name;
  void (*load)(staged_block &to, block &from);
};

std::vector<way> ways() {
  std::vector<way> all{{"atomic_access::load_block", [](staged_block &to, block &from) {
                          sineblocks::atomic_access::load_block(to, from);
                        }}};
#if defined(SINEBLOCKS_VECTOR_LOAD) && (defined(__x86_64__) || defined(__i386__))
  all.push_back({"SSE2", [](staged_block &to, block &from) {
                   sineblocks::vector_load_sse2(to.data(), from, sizeof from);
                 }});
  if (sineblocks::avx_usable()) {
    all.push_back({"AVX", [](staged_block &to, block &from) {
                     sineblocks::vector_load_avx(to.data(), from, sizeof from);
                   }});
  }
#endif
  return all;
}

// Every sample of its own bit pattern, its bytes all different from its neighbours'.
double sample(std::size_t j) { return static_cast<double>(j) * 1.000001 + 0.5; }

TEST(block_load, copies_the_block_exactly_from_any_place_in_a_line_and_nothing_beside_it) {
  alignas(4096) static double record[BLOCK_SIZE + SAMPLES_PER_LINE];
  alignas(4096) static double copies[BLOCK_SIZE + 2 * SAMPLES_PER_PAGE];
  for (const way &w : ways()) {
    for (std::size_t shift = 0; shift < SAMPLES_PER_LINE; ++shift) {
      // The buffer a line into a page, just ahead of the block modulo 4 KiB, or half a page on.
      for (const std::size_t place : {SAMPLES_PER_LINE, SAMPLES_PER_PAGE / 2 + SAMPLES_PER_LINE}) {
        SCOPED_TRACE(testing::Message() << w.name << ", samples at " << shift * sizeof(double)
                                        << " bytes into a line, the buffer at "
                                        << place * sizeof(double) << " into a page");
        for (std::size_t j = 0; j < BLOCK_SIZE + SAMPLES_PER_LINE; ++j) {
          record[j] = j >= shift && j < shift + BLOCK_SIZE ? sample(j - shift) : BESIDE;
        }
        for (double &d : copies) {
          d = UNTOUCHED;
        }
        w.load(*reinterpret_cast<staged_block *>(copies + place),
               *reinterpret_cast<block *>(record + shift));
        std::size_t wrong = 0;
        std::size_t beside = 0;
        for (std::size_t j = 0; j < std::size(copies); ++j) {
          if (j >= place && j < place + BLOCK_SIZE) {
            const double expected = sample(j - place);
            wrong += std::memcmp(&copies[j], &expected, sizeof expected) != 0;
          } else {
            beside += copies[j] != UNTOUCHED;
          }
        }
        EXPECT_EQ(wrong, 0U) << "samples not copied bit for bit";
        EXPECT_EQ(beside, 0U) << "samples written beside the block";
      }
    }
  }
}

} // namespace
