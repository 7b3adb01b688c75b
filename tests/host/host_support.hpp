// What the host tests share on every platform: the library under test (found and loaded as each
// OS does it), the wave it must produce, and ways to wait for it without racing it.
#pragma once

#ifdef _WIN32
#include "library_loading_windows.hpp"
#else
#include "library_loading_linux.hpp"
#endif
#include "wave.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

namespace host_support {

using block = std::array<double, BLOCK_SIZE>;
using clock = std::chrono::steady_clock;

// The samples of the n-th block of a run (n from 1).
inline block expected_block(uint64_t n) {
  block b;
  for (uint32_t j = 0; j < BLOCK_SIZE; ++j) {
    b[j] = wave_sample(n, j);
  }
  return b;
}

// Bit for bit, so that -0.0 against 0.0 or a rounding difference counts.
inline bool same_bits(const block &a, const block &b) {
  for (size_t j = 0; j < a.size(); ++j) {
    if (std::bit_cast<uint64_t>(a[j]) != std::bit_cast<uint64_t>(b[j])) {
      return false;
    }
  }
  return true;
}

// What the record holds before any start.
inline bool all_zero(const buffer_blocks &record) {
  static const buffer_blocks zero{};
  return std::memcmp(&record, &zero, sizeof zero) == 0;
}

// Relaxed atomic loads: the worker may be rewriting the block, and the read must stay defined.
inline block read_block(buffer_blocks &record, int32_t k) {
  block b;
  for (size_t j = 0; j < BLOCK_SIZE; ++j) {
    b[j] = std::atomic_ref<double>(record.blocks[k][j]).load(std::memory_order_relaxed);
  }
  return b;
}

inline int32_t read_field(int32_t &field) {
  return std::atomic_ref<int32_t>(field).load(std::memory_order_acquire);
}

inline void write_field(int32_t &field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}

// Polls `done` every 100 us until it holds or `limit` has passed; returns whether it held.
inline bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + limit;
  while (!done()) {
    if (clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

} // namespace host_support
