// The protocols of src/, instantiated over Relacy's atomics: an access policy that maps each
// std::memory_order to Relacy's (optionally weakened, to show that the models notice), a word to
// sleep on with no more ordering than a futex gives (sleep_word), and a producer-shaped state of
// Relacy cells.
//
// Relacy defines macros that break the standard headers and its own memory_order_* names, so
// every standard header and every header of src/ comes first, and nothing after relacy.hpp
// names a std::memory_order_* constant (the scoped std::memory_order::* names are safe).
#pragma once

#include "publication_protocol.hpp"
#include "run_protocol.hpp"
#include "waiting_protocol.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <relacy/relacy.hpp>

namespace model {

// Which of the protocols' orders a build turns into relaxed.
enum class weakening { none, release, acquire, acq_rel };

#ifndef SINEBLOCKS_MODEL_WEAKENING
#define SINEBLOCKS_MODEL_WEAKENING none
#endif
inline constexpr weakening WEAKENING = weakening::SINEBLOCKS_MODEL_WEAKENING;

inline rl::memory_order relacy_order(std::memory_order order) {
  using o = std::memory_order;
  const bool weakened = (WEAKENING == weakening::release && order == o::release) ||
                        (WEAKENING == weakening::acquire && order == o::acquire) ||
                        (WEAKENING == weakening::acq_rel && order == o::acq_rel);
  switch (weakened ? o::relaxed : order) {
  case o::relaxed:
    return rl::mo_relaxed;
  case o::consume:
    return rl::mo_consume;
  case o::acquire:
    return rl::mo_acquire;
  case o::release:
    return rl::mo_release;
  case o::acq_rel:
    return rl::mo_acq_rel;
  default:
    return rl::mo_seq_cst;
  }
}

// A word that threads can sleep on, as futex and WaitOnAddress offer it, and with no more
// ordering than they give: the comparison reads the word's latest value (a read-modify-write
// always does), the sleep ends only at a wake that came after it began, and neither makes any
// other access visible (every access here is relaxed). There is no time-out: a lost wake-up
// leaves a thread asleep for ever, which Relacy reports as a livelock.
struct sleep_word {
  rl::atomic<uint32_t> value;
  rl::atomic<uint32_t> wakes; // moved by every wake_all

  void reset(uint32_t initial) {
    value($).store(initial, rl::mo_relaxed);
    wakes($).store(0, rl::mo_relaxed);
  }
};

struct no_limit {
  bool expired() const { return false; }
};

struct access {
  template <class T> static T load(rl::atomic<T> &cell, std::memory_order order) {
    return cell($).load(relacy_order(order));
  }
  template <class T> static void store(rl::atomic<T> &cell, T value, std::memory_order order) {
    cell($).store(value, relacy_order(order));
  }
  template <class T> static T fetch_add(rl::atomic<T> &cell, T value, std::memory_order order) {
    return cell($).fetch_add(value, relacy_order(order));
  }
  template <class T> static T fetch_sub(rl::atomic<T> &cell, T value, std::memory_order order) {
    return cell($).fetch_sub(value, relacy_order(order));
  }
  static uint32_t load(sleep_word &word, std::memory_order order) {
    return load(word.value, order);
  }
  static uint32_t fetch_add(sleep_word &word, uint32_t value, std::memory_order order) {
    return fetch_add(word.value, value, order);
  }

  static void wait(sleep_word &word, uint32_t expected, const no_limit &) {
    const uint32_t wakes = word.wakes($).fetch_add(0, rl::mo_relaxed);
    if (word.value($).fetch_add(0, rl::mo_relaxed) != expected) {
      return;
    }
    rl::backoff asleep;
    while (word.wakes($).fetch_add(0, rl::mo_relaxed) == wakes) {
      asleep.yield($);
    }
  }
  static void wake_all(sleep_word &word) { word.wakes($).fetch_add(1, rl::mo_relaxed); }
};

// The running flag as the library's platforms give it (running_flag.hpp): set, clear and is_set,
// sequentially consistent, and a clear ends the worker's sleep on it at once. The worker's
// interruptible sleep lasts until a deadline; a model has no clock, so its sleep lasts until the
// clear.
struct running_flag {
  sleep_word word;
  bool is_set() { return word.value($).load(rl::mo_seq_cst) != 0; }
  void set() { word.value($).store(1, rl::mo_seq_cst); }
  void clear() {
    word.value($).store(0, rl::mo_seq_cst);
    access::wake_all(word);
  }
  void sleep_until_cleared() {
    while (is_set()) {
      access::wait(word, 1, no_limit{});
    }
  }
};

// A few blocks of a few samples: enough for every interleaving that matters, small enough to
// explore thoroughly.
inline constexpr int SAMPLES = 2;

struct record {
  rl::atomic<int32_t> current_block;
  rl::atomic<int32_t> fill_count;
  rl::atomic<int32_t> blocks[BLOCK_COUNT][SAMPLES];
};

// Shaped like the library's producer, with the members the protocols use.
struct producer {
  record buffer;
  running_flag running;
  rl::atomic<bool> producing;
  rl::atomic<uint32_t> run;
  rl::atomic<sineblocks::publication_word> publication;
  rl::atomic<uint32_t> pending_count;
  rl::atomic<uint32_t> published_count;
  rl::atomic<uint32_t> waiters;
  sleep_word wakeups;

  // The state after the first debuter, before the worker's first block.
  void start() {
    for (auto &block : buffer.blocks) {
      for (auto &sample : block) {
        sample($).store(0, rl::mo_relaxed);
      }
    }
    buffer.current_block($).store(0, rl::mo_relaxed);
    buffer.fill_count($).store(0, rl::mo_relaxed);
    publication($).store(0, rl::mo_relaxed);
    pending_count($).store(0, rl::mo_relaxed);
    published_count($).store(0, rl::mo_relaxed);
    waiters($).store(0, rl::mo_relaxed);
    wakeups.reset(0);
    running.word.reset(0);
    run($).store(0, rl::mo_relaxed);
    sineblocks::reset_for_run<access>(buffer, publication);
    running.set();
    producing($).store(true, rl::mo_seq_cst);
  }
};

// How often the models took the path they assert on, over all schedules of a run.
inline long reached_count = 0;
inline void reached() { ++reached_count; }

// Sample j of the block completed at count n.
inline int32_t sample_value(int32_t n, int j) { return 10 * n + j; }

// The worker's fill: the samples of block n, stored as the library stores them; `offset` tells
// the blocks of one run from another's.
struct filler {
  int32_t offset = 0;
  void operator()(rl::atomic<int32_t> (&block)[SAMPLES], uint64_t n) const {
    for (int j = 0; j < SAMPLES; ++j) {
      sineblocks::store_sample<access>(block[j], sample_value(static_cast<int32_t>(n), j) + offset);
    }
  }
};

// The pacing of the library's own worker loop (produce_blocks) in most models: the blocks numbered
// in `counts` (ascending, of alternate parity) back to back, after which the worker finds its
// flag clear, as after a stop. Where `refills` has a number, the block begun as the count beside
// it is filled again as that one, as after a stall inside its fill.
struct counts_then_clear {
  static constexpr bool COUNT_FOLLOWS_THE_RECORD = false;
  running_flag &running;
  std::array<uint64_t, 4> counts;
  int left;
  std::array<uint64_t, 4> refills{};
  int next = 0;
  uint64_t begin() { return counts[static_cast<size_t>(next++)]; }
  uint64_t recheck() const {
    const auto i = static_cast<size_t>(next - 1);
    return refills[i] != 0 ? refills[i] : counts[i];
  }
  void sleep_out() {
    if (--left == 0) {
      running.clear();
    }
  }
};

// The worker's part of most models: the library's loop, for blocks 1 to `blocks` of a run whose
// samples are offset by `offset`.
inline void run_blocks(producer &p, int blocks, int32_t offset = 0) {
  sineblocks::produce_blocks<access>(p, filler{offset},
                                     counts_then_clear{p.running, {1, 2, 3, 4}, blocks});
}

// The same, but each count the worker publishes is one the steady pacing chooses: `due` are the
// newest due counts at each iteration, and a jump takes the publishable one.
inline void run_due_blocks(producer &p, std::array<uint64_t, 4> due, int blocks) {
  std::array<uint64_t, 4> counts{};
  uint64_t last = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    last = due[i] == last + 1 ? due[i] : sineblocks::publishable_count(last, due[i]);
    counts[i] = last;
  }
  sineblocks::produce_blocks<access>(p, filler{}, counts_then_clear{p.running, counts, blocks});
}

// The copy's patience: a couple of attempts.
struct few_attempts {
  int left = 2;
  bool exhausted() { return --left <= 0; }
  void pause() {}
};

// A reader's copy of the newest block, as copy_latest_block makes it.
struct copy_result {
  int32_t status = 0;
  int32_t count = 0;
  std::array<int32_t, SAMPLES> out{};
};

inline copy_result copy_latest(producer &p) {
  copy_result c;
  c.status = sineblocks::copy_latest_block<access>(p, c.out, c.count, few_attempts{});
  return c;
}

// A reader that copies twice, as a host that tries again would. Only the worker writes the record
// here, so no copy may find it inconsistent; each block copied counts towards the model's reach
// and goes to `check`.
template <class Check> void copy_twice(producer &p, Check check) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const copy_result c = copy_latest(p);
    RL_ASSERT(c.status != SINEBLOCKS_INCONSISTENT);
    if (c.status == SINEBLOCKS_COPIED) {
      reached();
      check(c);
    }
  }
}

// Every sample of a copy is that of the block completed at its count, in the run whose samples
// are offset by `offset`.
inline void assert_block_of_its_count(const copy_result &c, int32_t offset = 0) {
  for (int j = 0; j < SAMPLES; ++j) {
    RL_ASSERT(c.out[static_cast<size_t>(j)] == sample_value(c.count, j) + offset);
  }
}

} // namespace model
