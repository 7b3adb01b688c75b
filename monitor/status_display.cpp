#include "status_display.hpp"

#include "status_line.hpp"
#include "terminal_width.hpp"

namespace monitor {

status_display::status_display(std::FILE *out, bool terminal, std::chrono::microseconds duration,
                               double asked_rate_hz)
    : out_(out), terminal_(terminal), duration_(duration), asked_rate_hz_(asked_rate_hz),
      start_(clock_type::now()), next_(start_ + std::chrono::milliseconds(200)) {}

void status_display::update(clock_type::time_point now, const stream_totals &totals) {
  if (now < next_) {
    return;
  }
  next_ = now + (terminal_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000));
  show(now, totals);
}

void status_display::show(clock_type::time_point now, const stream_totals &totals) {
  const status_figures figures{std::chrono::duration<double>(now - start_).count(),
                               std::chrono::duration<double>(duration_).count(), asked_rate_hz_,
                               &totals};
  if (terminal_) {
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
  if (!terminal_) {
    return;
  }
  show(now, totals);
  std::fputc('\n', out_);
  std::fflush(out_);
}

} // namespace monitor
