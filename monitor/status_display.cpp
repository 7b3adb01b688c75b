#include "status_display.hpp"

#include "os/terminal_width.hpp"
#include "status_line.hpp"

namespace monitor {

status_display::status_display(std::FILE *out, status_shown shown,
                               std::chrono::microseconds duration, double asked_rate_hz)
    : out_(out), shown_(shown), duration_(duration), asked_rate_hz_(asked_rate_hz),
      start_(clock_type::now()), next_(start_ + std::chrono::milliseconds(200)) {}

void status_display::update(clock_type::time_point now, const stream_totals &totals) {
  if (shown_ == status_shown::none || now < next_) {
    return;
  }
  next_ = now + (shown_ == status_shown::live ? std::chrono::milliseconds(200)
                                              : std::chrono::milliseconds(1000));
  show(now, totals);
}

void status_display::show(clock_type::time_point now, const stream_totals &totals) {
  const status_figures figures{std::chrono::duration<double>(now - start_).count(),
                               std::chrono::duration<double>(duration_).count(), asked_rate_hz_,
                               &totals};
  if (shown_ == status_shown::live) {
    // One column short of the width: a line that fills it exactly wraps on some terminals.
    const int width = terminal_width(out_);
    const auto fit = static_cast<size_t>(width > 1 ? width - 1 : 1);
    std::fprintf(out_, "\r\033[K%s", status_line(figures, fit).c_str());
  } else {
    std::fprintf(out_, "%s\n", status_line(figures, 0).c_str());
  }
  std::fflush(out_);
}

void status_display::finish(clock_type::time_point now, const stream_totals &totals) {
  if (shown_ != status_shown::live) {
    return;
  }
  show(now, totals);
  std::fputc('\n', out_);
  std::fflush(out_);
}

} // namespace monitor
