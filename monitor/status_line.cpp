#include "status_line.hpp"

#include "os/terminal_charset.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace monitor {

namespace {

constexpr size_t LIVE_WINDOW = 10000; // intervals behind the live p99: cheap enough to redo often

struct figure {
  std::string full;
  std::string brief;
};

std::string format(const char *pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A label and its value. (Spelled so that GCC 12 does not see a literal prepended to a temporary
// string, for which it warns of an overlapping copy that cannot happen.)
std::string labelled(const char *label, const std::string &value) {
  return std::string(label).append(value);
}

std::string count(unsigned long long value) { return std::to_string(value); }

// The figures in the order docs/monitor.md gives them (blocks; the rate against the asked one; the
// interval's mean and p99; missed, mismatched and overtaken; a steady run's lateness), which is
// also how useful each is when the line must drop some.
std::vector<figure> figures_of(const status_figures &f) {
  const stream_totals &t = *f.totals;
  const std::optional<double> rated = t.rate_hz();
  const std::string rate = rated ? format("%.1f/s", *rated) : no_figure();
  const std::string asked =
      f.asked_rate_hz > 0 ? format("%.1f/s", f.asked_rate_hz) : std::string("back to back");
  std::string mean = no_figure();
  std::string p99 = no_figure();
  std::string brief_interval = labelled("mean ", mean).append(" p99 ").append(p99);
  if (t.intervals.count() > 0) {
    const timing::interval_summary s = t.intervals.summary(LIVE_WINDOW);
    mean = format("%.3f ms", s.mean_us / 1000);
    p99 = format("%.3f ms", s.p99_us / 1000);
    brief_interval =
        format("mean %.2f", s.mean_us / 1000).append(format(" p99 %.2f ms", s.p99_us / 1000));
  }
  std::vector<figure> shown = {
      {labelled("blocks ", count(t.blocks)), labelled("blocks ", count(t.blocks))},
      {labelled("rate ", rate).append(" (asked ").append(asked).append(")"), rate + " of " + asked},
      {labelled("interval mean ", mean).append(", p99 ").append(p99), brief_interval},
      {labelled("missed ", count(t.missed)), labelled("missed ", count(t.missed))},
      {labelled("mismatched ", count(t.mismatched)), labelled("mismatched ", count(t.mismatched))},
      {labelled("overtaken ", count(t.overtaken)), labelled("overtaken ", count(t.overtaken))},
  };
  if (t.lateness.count() > 0) { // a steady run's: last, as the line drops from the end
    const timing::interval_summary s = t.lateness.summary(LIVE_WINDOW);
    shown.push_back({format("lateness p50 %.3f ms", s.p50_us / 1000)
                         .append(format(", p99 %.3f ms", s.p99_us / 1000)),
                     format("late p99 %.2f ms", s.p99_us / 1000)});
  }
  return shown;
}

std::string progress(const status_figures &f, int bar) {
  if (f.duration_s <= 0) {
    return std::to_string(static_cast<long>(f.elapsed_s)) + " s";
  }
  const double done = std::min(1.0, f.elapsed_s / f.duration_s);
  const std::string percent = std::to_string(static_cast<int>(done * 100)) + "%";
  if (bar <= 0) {
    return percent;
  }
  const auto filled = static_cast<size_t>(done * bar);
  std::string shown(1, '[');
  shown.append(filled, '#').append(static_cast<size_t>(bar) - filled, '-').append("] ");
  return shown.append(percent);
}

std::string join(const std::string &head, const std::vector<figure> &figures, size_t shown,
                 bool brief, const char *gap) {
  std::string line = head;
  for (size_t i = 0; i < shown; ++i) {
    line += gap;
    line += brief ? figures[i].brief : figures[i].full;
  }
  return line;
}

} // namespace

const char *no_figure() {
  static const char *const figure = terminal_takes_utf8() ? "\u2013" : "-";
  return figure;
}

size_t columns(const std::string &text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string status_line(const status_figures &f, size_t width) {
  const std::vector<figure> figures = figures_of(f);
  if (width == 0) {
    return join(progress(f, 24), figures, figures.size(), false, "  ");
  }
  // Every figure, long forms then short ones, the progress bar narrowing first...
  for (const bool brief : {false, true}) {
    for (const int bar : {24, 10, 0}) {
      const std::string line =
          join(progress(f, bar), figures, figures.size(), brief, brief ? " " : "  ");
      if (columns(line) <= width) {
        return line;
      }
    }
  }
  // ...then the least useful figures go.
  for (size_t shown = figures.size() - 1; shown > 0; --shown) {
    const std::string line = join(progress(f, 0), figures, shown, true, " ");
    if (columns(line) <= width) {
      return line;
    }
  }
  return progress(f, 0).substr(0, width);
}

} // namespace monitor
