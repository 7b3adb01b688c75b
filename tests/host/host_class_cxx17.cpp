// The C++ host class in a C++17 program: loads the library, starts it, copies the first block and
// checks it bit for bit. Exit status 0 when all is well.
#include "sineblocks_host.hpp"
#include "wave.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

static_assert(__cplusplus == 201703L, "this host must be built as C++17");

// The record is the host's to read only, and a handle held const cannot start or stop the library.
static_assert(std::is_same_v<decltype(std::declval<const sineblocks::library &>().record()),
                             const buffer_blocks &>);
template <class Library, class = void> struct can_stop : std::false_type {};
template <class Library>
struct can_stop<Library, std::void_t<decltype(std::declval<Library &>().stop())>> : std::true_type {
};
static_assert(can_stop<sineblocks::library>::value && !can_stop<const sineblocks::library>::value);

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_class_cxx17 LIBRARY\n");
    return 2;
  }
  sineblocks::library lib(argv[1]);
  lib.start(50, 0);
  std::array<double, BLOCK_SIZE> block{};
  const int32_t seen = lib.wait(0, 5000);
  const sineblocks::copy_result copy = lib.copy_latest(block);
  lib.stop();
  int mismatches = 0;
  for (int j = 0; j < BLOCK_SIZE; ++j) {
    const double expected = wave_sample(1, static_cast<uint32_t>(j));
    mismatches += std::memcmp(&block[static_cast<size_t>(j)], &expected, sizeof expected) != 0;
  }
  std::printf("C++17 host: count %d, copy status %d, %d mismatched samples\n", seen,
              static_cast<int>(copy.status), mismatches);
  return seen == 1 && copy.count == 1 && mismatches == 0 ? 0 : 1;
}
