// The live status: on a terminal one line rewritten in place a few times a second, fitted to the
// terminal's width; elsewhere a plain line per second, with no control characters; or nothing.
#pragma once

#include "stream_receiver.hpp"

#include <chrono>
#include <cstdio>

namespace monitor {

enum class status_shown { live, lines, none };

class status_display {
public:
  // `duration` zero: no end, so no progress bar. `asked_rate_hz` zero: back to back.
  status_display(std::FILE *out, status_shown shown, std::chrono::microseconds duration,
                 double asked_rate_hz);

  void update(clock_type::time_point now, const stream_totals &totals);
  // Shows the final figures and leaves the terminal on a fresh line.
  void finish(clock_type::time_point now, const stream_totals &totals);

private:
  void show(clock_type::time_point now, const stream_totals &totals);

  std::FILE *out_;
  status_shown shown_;
  std::chrono::microseconds duration_;
  double asked_rate_hz_;
  clock_type::time_point start_;
  clock_type::time_point next_;
};

} // namespace monitor
