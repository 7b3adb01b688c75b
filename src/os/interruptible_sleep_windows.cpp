#include "interruptible_sleep.hpp"

#include <windows.h>

#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace sineblocks {

// The standard relative sleep of this toolchain truncates to whole milliseconds (so a remainder
// under 1 ms does not sleep at all), and a plain Windows sleep is rounded to the 15.6 ms timer
// tick. A high-resolution waitable timer (Windows 10 1803 and later) sleeps close to the request;
// where that flag is refused, a plain waitable timer with the system timer raised to 1 ms for the
// worker's life is the next best.
interruptible_sleep::interruptible_sleep(running_flag &running)
    : running_(running),
      timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS)) {
  if (timer_ == nullptr) {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    raised_resolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  }
}

interruptible_sleep::~interruptible_sleep() {
  if (raised_resolution_) {
    timeEndPeriod(1);
  }
  if (timer_ != nullptr) {
    CloseHandle(timer_);
  }
}

void interruptible_sleep::sleep_until(monotonic_clock::time_point deadline) {
  const auto fell_asleep = monotonic_clock::now();
  const std::chrono::nanoseconds duration = deadline - fell_asleep;
  if (duration <= std::chrono::nanoseconds::zero()) {
    return;
  }
  wait(duration);
  asleep_ += monotonic_clock::now() - fell_asleep;
}

void interruptible_sleep::wait(std::chrono::nanoseconds duration) {
  // Due times are in 100 ns units, negative for relative; rounded up so the sleep is never short.
  // The stop event ends the wait at once; the timer alone ends it otherwise.
  LARGE_INTEGER due;
  due.QuadPart = -((duration.count() + 99) / 100);
  HANDLE stop = static_cast<HANDLE>(running_.event_);
  if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
    HANDLE handles[] = {timer_, stop};
    WaitForMultipleObjects(stop != nullptr ? 2 : 1, handles, FALSE, INFINITE);
  } else {
    // No timer at all: a millisecond wait, rounded up, is still never short.
    const auto ms = static_cast<DWORD>((duration.count() + 999999) / 1000000);
    if (stop != nullptr) {
      WaitForSingleObject(stop, ms);
    } else {
      Sleep(ms);
    }
  }
}

} // namespace sineblocks
