/*
 * Prints a run's figures at a limited rate, normally from a second thread. update and finish pass
 * a copy to hand_over, which leaves it in pending_ under mutex_; show_handed_over takes it out and
 * show formats it. Without a thread, hand_over calls show directly. The mutex guards only pending_
 * and ending_.
 */
#include "status_display.hpp"

#include "os/terminal.hpp"
#include "status_line.hpp"

#include <system_error>

namespace monitor {

namespace {

constexpr size_t LOG_WIDTH = 80; // where there is no terminal

} // namespace

status_display::status_display(std::FILE *out, status_shown shown,
                               std::chrono::microseconds duration, double asked_rate_hz)
    : out_(out), shown_(shown), duration_(duration), asked_rate_hz_(asked_rate_hz),
      start_(clock_type::now()), next_(start_ + std::chrono::milliseconds(200)) {
  if (shown_ == status_shown::none) {
    return;
  }
  try {
    // Started in the body, once the mutex, the condition and the flags it uses are constructed.
    thread_ = std::thread([this] { show_handed_over(); });
  } catch (const std::system_error &) { // no thread: update shows the figures itself
  }
}

status_display::~status_display() { end_thread(); }

void status_display::update(clock_type::time_point now, const stream_totals &totals) {
  if (shown_ == status_shown::none || now < next_) {
    return;
  }
  // Counted from now, not from the old due time, so a late call causes no burst: due at 200 ms but
  // called at 350, the next is at 550.
  next_ = now + (shown_ == status_shown::live ? std::chrono::milliseconds(200)
                                              : std::chrono::milliseconds(1000));
  hand_over(now, totals);
}

void status_display::finish(clock_type::time_point now, const stream_totals &totals) {
  if (shown_ != status_shown::live) {
    end_thread();
    return;
  }
  hand_over(now, totals);
  end_thread(); // the final figures shown
  // The thread is joined by now, so this newline cannot land before its last line.
  std::fputc('\n', out_);
  std::fflush(out_);
}

void status_display::hand_over(clock_type::time_point now, const stream_totals &totals) {
  figures_at figures{std::chrono::duration<double>(now - start_).count(),
                     totals.live_copy(LIVE_WINDOW)};
  if (!thread_.joinable()) {
    show(figures);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(figures);
  }
  handed_over_.notify_one();
}

void status_display::show_handed_over() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The condition is tested under the lock before sleeping, so a notification sent earlier is
    // not lost.
    handed_over_.wait(lock, [this] { return pending_ || ending_; });
    if (!pending_) {
      return; // ending, everything handed over shown
    }
    const figures_at figures = std::move(*pending_);
    pending_.reset();
    // Unlocked while printing, or a slow terminal would block hand_over.
    lock.unlock();
    show(figures);
    lock.lock();
  }
}

void status_display::end_thread() {
  // Makes the destructor's call after finish harmless.
  if (!thread_.joinable()) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  handed_over_.notify_one();
  thread_.join();
}

void status_display::show(const figures_at &figures_now) {
  const status_figures figures{figures_now.elapsed_s,
                               std::chrono::duration<double>(duration_).count(), asked_rate_hz_,
                               &figures_now.totals};
  if (shown_ == status_shown::live) {
    // One column short of the width: a line that fills it exactly wraps on some terminals.
    const int width = terminal_width(out_);
    // 80 columns give 79; a width of 1 or less gives 1, never a wrapped size_t.
    const auto fit = static_cast<size_t>(width > 1 ? width - 1 : 1);
    // Erasing first keeps a shorter line from leaving the old one's tail.
    std::fprintf(out_, "\r\033[K%s", status_line(figures, fit).c_str());
  } else {
    std::fprintf(out_, "%s\n", status_log(figures, LOG_WIDTH).c_str());
  }
  std::fflush(out_);
}

} // namespace monitor
