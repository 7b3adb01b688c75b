// The copy's block load as the library does it on this processor, and each of the processor's own
// ways of doing it (vector_load.hpp): the block's samples exactly, wherever the record puts them
// (8-byte aligned, at any place in a cache line), and nothing written beside them. What they
// order is the models' part (docs/protocol.md).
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
  alignas(64) static double record[BLOCK_SIZE + SAMPLES_PER_LINE];
  for (const way &w : ways()) {
    for (std::size_t shift = 0; shift < SAMPLES_PER_LINE; ++shift) {
      SCOPED_TRACE(testing::Message()
                   << w.name << ", samples at " << shift * sizeof(double) << " bytes into a line");
      for (std::size_t j = 0; j < BLOCK_SIZE + SAMPLES_PER_LINE; ++j) {
        record[j] = j >= shift && j < shift + BLOCK_SIZE ? sample(j - shift) : BESIDE;
      }
      struct {
        std::array<double, SAMPLES_PER_LINE> before;
        alignas(64) staged_block staged;
        std::array<double, SAMPLES_PER_LINE> after;
      } out;
      out.before.fill(UNTOUCHED);
      out.staged.fill(UNTOUCHED);
      out.after.fill(UNTOUCHED);
      w.load(out.staged, *reinterpret_cast<block *>(record + shift));
      std::size_t wrong = 0;
      for (std::size_t j = 0; j < BLOCK_SIZE; ++j) {
        const double expected = sample(j);
        wrong += std::memcmp(&out.staged[j], &expected, sizeof expected) != 0;
      }
      EXPECT_EQ(wrong, 0U) << "samples not copied bit for bit";
      for (const auto &guard : {out.before, out.after}) {
        for (const double d : guard) {
          EXPECT_EQ(d, UNTOUCHED) << "written beside the block";
        }
      }
    }
  }
}

} // namespace
