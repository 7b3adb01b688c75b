#include "stream_check.hpp"

#include <array>
#include <cmath>
#include <cstring>

namespace monitor {

namespace {

constexpr size_t WAVE_PERIOD = 1000;

// The wave's period and then the first BLOCK_SIZE samples again, so that every block is one run
// of it: a block begins at some sample of the period and goes on for BLOCK_SIZE samples. Made
// once, because 1024 calls of sin a block would be most of the receiver's time, and with the
// platform's sin at run time, as the library's samples are: a lambda would be constexpr, and the
// compiler would work the table out itself, correctly rounded, which mingw-w64's sin is not at
// every sample; the volatile argument keeps the optimiser from doing the same.
std::array<double, WAVE_PERIOD + BLOCK_SIZE> platform_wave() {
  std::array<double, WAVE_PERIOD + BLOCK_SIZE> samples{};
  for (size_t n = 0; n < samples.size(); ++n) {
    const volatile double argument = static_cast<double>(n % WAVE_PERIOD) * 0.00628318;
    samples[n] = std::sin(argument);
  }
  return samples;
}

const std::array<double, WAVE_PERIOD + BLOCK_SIZE> &wave() {
  static const std::array<double, WAVE_PERIOD + BLOCK_SIZE> table = platform_wave();
  return table;
}

} // namespace

bool block_matches(uint64_t block, std::span<const double, BLOCK_SIZE> samples) {
  // The block's first sample modulo the period, without overflow.
  const uint64_t first = (block - 1) % WAVE_PERIOD * BLOCK_SIZE % WAVE_PERIOD;
  // Bytes, so bits: -0.0 is not 0.0, and a NaN is never taken for another.
  return std::memcmp(samples.data(), wave().data() + first, sizeof(double) * BLOCK_SIZE) == 0;
}

} // namespace monitor
