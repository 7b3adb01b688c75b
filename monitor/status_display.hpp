// The live status: on a terminal one line rewritten in place a few times a second, fitted to the
// terminal's width; elsewhere every figure once a second in plain lines of 80 columns, with no
// control characters; or nothing. Shown from a thread of its own, so that the receiver pays only
// for a copy of the figures: their percentiles and a slow terminal would make it miss blocks.
#pragma once

#include "monitor_clock.hpp"
#include "stream_receiver.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace monitor {

enum class status_shown { live, lines, none };

class status_display {
public:
  // `duration` zero: no end, so no progress bar. `asked_rate_hz` zero: back to back.
  status_display(std::FILE *out, status_shown shown, std::chrono::microseconds duration,
                 double asked_rate_hz);
  ~status_display();
  status_display(const status_display &) = delete;
  status_display &operator=(const status_display &) = delete;

  void update(clock_type::time_point now, const stream_totals &totals);
  // Shows the final figures and leaves the terminal on a fresh line, before it returns.
  void finish(clock_type::time_point now, const stream_totals &totals);

private:
  struct figures_at {
    double elapsed_s;
    stream_totals totals; // a live_copy
  };
  void hand_over(clock_type::time_point now, const stream_totals &totals);
  void show(const figures_at &figures);
  void show_handed_over();
  void end_thread();

  std::FILE *out_;
  status_shown shown_;
  std::chrono::microseconds duration_;
  double asked_rate_hz_;
  clock_type::time_point start_;
  clock_type::time_point next_;
  // The figures handed over and not shown yet (only the newest: a display behind skips some).
  std::mutex mutex_;
  std::condition_variable handed_over_;
  std::optional<figures_at> pending_;
  bool ending_ = false;
  std::thread thread_; // none when it could not be made: shown by update itself
};

} // namespace monitor
