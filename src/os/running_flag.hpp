// The flag that keeps the worker going, made so that lowering it also ends the worker's sleep at
// once: a stop never waits out the rest of a period, however long the period is. Its interface is
// the same on every system (and the models give one of their own over Relacy); only the worker's
// interruptible sleep, which sleeps on it, sees what the system keeps inside.
#pragma once

#include <atomic>
#include <cstdint>

namespace sineblocks {

class running_flag {
public:
  running_flag();
  running_flag(const running_flag &) = delete;
  running_flag &operator=(const running_flag &) = delete;

  // Sequentially consistent, like every store below.
  bool is_set() const { return std::atomic_ref<uint32_t>(word_).load() != 0; }
  void set();   // before a worker starts
  void clear(); // and wakes the worker if it sleeps

private:
  friend class interruptible_sleep;

  // Accessed through std::atomic_ref (a futex needs a plain 32-bit word); mutable because even a
  // load takes a non-const reference.
  mutable uint32_t word_ = 1; // 1 while set: on Linux the worker sleeps on it with a futex
#ifdef _WIN32
  void *event_; // signalled while the flag is clear
#endif
};

} // namespace sineblocks
