#include "status_display.hpp"

#include <algorithm>
#include <string>

namespace monitor {

namespace {

constexpr int BAR_WIDTH = 24;
constexpr size_t LIVE_WINDOW = 10000; // intervals behind the live p99: cheap enough to redo often

} // namespace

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
  const double elapsed_s = std::chrono::duration<double>(now - start_).count();
  std::string line;
  if (duration_.count() > 0) {
    const double done = std::min(1.0, elapsed_s / std::chrono::duration<double>(duration_).count());
    const int filled = static_cast<int>(done * BAR_WIDTH);
    line.append("[").append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(BAR_WIDTH - filled), '-').append("] ");
    line.append(std::to_string(static_cast<int>(done * 100))).append("% ");
  } else {
    line.append(std::to_string(static_cast<long>(elapsed_s))).append(" s ");
  }
  const timing::interval_summary intervals = totals.intervals.summary(LIVE_WINDOW);
  const double rate = elapsed_s > 0 ? static_cast<double>(totals.blocks) / elapsed_s : 0;
  char asked[32] = "back to back";
  if (asked_rate_hz_ > 0) {
    std::snprintf(asked, sizeof asked, "%.1f/s", asked_rate_hz_);
  }
  char figures[256];
  std::snprintf(figures, sizeof figures,
                "blocks %llu  rate %.1f/s (asked %s)  interval mean %.3f ms p99 %.3f ms  "
                "missed %llu  mismatched %llu  overtaken %llu",
                static_cast<unsigned long long>(totals.blocks), rate, asked,
                intervals.mean_us / 1000, intervals.p99_us / 1000,
                static_cast<unsigned long long>(totals.missed),
                static_cast<unsigned long long>(totals.mismatched),
                static_cast<unsigned long long>(totals.overtaken));
  line += figures;
  if (terminal_) {
    std::fprintf(out_, "\r\033[K%s", line.c_str());
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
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
