#include "status_line.hpp"

#include "os/terminal.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace monitor {

namespace {

struct figure {
  std::string full;
  std::string brief;
  int kept; // the line drops the figures with the highest first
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
// interval's mean and p99; missed, a steady run's jumps, mismatched and overtaken; a steady run's
// lateness). The blocks and whether any is wrong or missed matter in every mode; then what the
// mode is for: a steady run's lateness and jumps, else the rate and the intervals.
std::vector<figure> figures_of(const status_figures &f) {
  const stream_totals &t = *f.totals;
  const bool steady = t.scheduled;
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
      {labelled("blocks received ", count(t.blocks)), labelled("blocks ", count(t.blocks)), 0},
      {labelled("rate ", rate).append(" (asked ").append(asked).append(")"), rate + " of " + asked,
       steady ? 6 : 3},
      {labelled("interval (consecutive blocks) mean ", mean).append(", p99 ").append(p99),
       brief_interval, steady ? 5 : 4},
      {labelled("missed ", count(t.missed)), labelled("missed ", count(t.missed)), 2},
  };
  if (steady) {
    shown.push_back({labelled("jumps ", count(t.jumps)), labelled("jumps ", count(t.jumps)), 4});
  }
  shown.push_back({labelled("mismatched ", count(t.mismatched)),
                   labelled("mismatched ", count(t.mismatched)), 1});
  shown.push_back(
      {labelled("overtaken ", count(t.overtaken)), labelled("overtaken ", count(t.overtaken)), 7});
  if (steady) {
    std::string full = labelled("lateness p50 ", no_figure()).append(", p99 ").append(no_figure());
    std::string brief = labelled("late p99 ", no_figure());
    if (t.lateness.count() > 0) {
      const timing::interval_summary s = t.lateness.summary(LIVE_WINDOW);
      full = format("lateness p50 %.3f ms", s.p50_us / 1000)
                 .append(format(", p99 %.3f ms", s.p99_us / 1000));
      brief = format("late p99 %.2f ms", s.p99_us / 1000);
    }
    shown.push_back({full, brief, 3});
  }
  return shown;
}

std::string progress(const status_figures &f, int bar) {
  if (f.duration_s <= 0) {
    return format("%.1f s", f.elapsed_s); // no end, so no progress: the time so far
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

std::string join(const std::string &head, const std::vector<figure> &figures, int most_kept,
                 bool brief, const char *gap) {
  std::string line = head;
  for (const figure &f : figures) {
    if (f.kept <= most_kept) {
      line += gap;
      line += brief ? f.brief : f.full;
    }
  }
  return line;
}

} // namespace

const char *no_figure() {
  static const char *const figure = terminal_takes_utf8() ? "\u2013" : "-";
  return figure;
}

std::string status_line(const status_figures &f, size_t width) {
  const std::vector<figure> figures = figures_of(f);
  int all = 0;
  for (const figure &shown : figures) {
    all = std::max(all, shown.kept);
  }
  // Every figure, the progress bar narrowing only once the short forms do not fit beside it, so
  // that a wider terminal never shows less of it...
  for (const int bar : {24, 10, 0}) {
    for (const bool brief : {false, true}) {
      const std::string line = join(progress(f, bar), figures, all, brief, brief ? " " : "  ");
      if (columns(line) <= width) {
        return line;
      }
    }
  }
  // ...then the figures that matter least go.
  for (int kept = all - 1; kept >= 0; --kept) {
    const std::string line = join(progress(f, 0), figures, kept, true, " ");
    if (columns(line) <= width) {
      return line;
    }
  }
  return progress(f, 0).substr(0, width);
}

std::string status_log(const status_figures &f, size_t width) {
  std::string text = progress(f, 24);
  size_t line_columns = columns(text);
  for (const figure &shown : figures_of(f)) {
    if (line_columns + 2 + columns(shown.full) > width) {
      text += "\n ";
      line_columns = 1;
    }
    text.append("  ").append(shown.full);
    line_columns += 2 + columns(shown.full);
  }
  return text;
}

} // namespace monitor
