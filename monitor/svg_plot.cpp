#include "svg_plot.hpp"

#include "durations.hpp"
#include "fitted_text.hpp"
#include "run_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace monitor {

namespace {

// Durations on the axes and in the labels, in the unit that suits them.

struct time_unit {
  const char *name;
  int exponent; // one unit is 10^exponent microseconds
};

// µs below a millisecond, ms below a second, s beyond: the unit of the largest value shown.
time_unit unit_for(double microseconds) {
  if (microseconds < 1e3) {
    return {"µs", 0};
  }
  return microseconds < 1e6 ? time_unit{"ms", 3} : time_unit{"s", 6};
}

// A negative value with a true minus sign.
std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result = text;
  if (result.front() == '-') {
    result.replace(0, 1, "\u2212");
  }
  return result;
}

// `microseconds` in `unit` with `decimals` decimals.
std::string in_unit(double microseconds, time_unit unit, int decimals) {
  return fixed(microseconds / std::pow(10.0, unit.exponent), decimals) + " " + unit.name;
}

// To three significant digits in its own unit: "1.84 ms", "250 ms", "15.0 µs".
std::string rounded_duration(double microseconds) {
  const time_unit unit = unit_for(microseconds);
  const double shown = microseconds / std::pow(10.0, unit.exponent);
  const int digits = shown > 0 ? static_cast<int>(std::floor(std::log10(shown))) + 1 : 1;
  return in_unit(microseconds, unit, std::max(0, 3 - digits));
}

// Ticks on round values: 1, 2 or 5 times a power of ten.

struct axis_request {
  double low;
  double high;
  double length_px;
  bool widen;            // ends on the round values at or beyond low and high, else ticks inside
  int unit_exponent = 0; // labels in 10^this of the data's own unit (ms of µs: 3)
  double min_step = 0;   // 1 for counts and indices, which have no fractions
  // The room a label needs along the axis, the gap to its neighbour included.
  std::function<double(const std::string &)> label_extent;
};

struct axis_ticks {
  double low; // the axis' ends, in the data's own unit
  double high;
  std::vector<double> values;
  std::vector<std::string> labels;
  double step = 0;
  int decimals = 0; // of the labels
};

// The finest round step whose labels keep clear of each other.
axis_ticks round_ticks(const axis_request &request) {
  const double span = std::max(request.high - request.low, request.min_step);
  // From a step far too fine upwards: 1, 2, 5, 10, 20, 50...
  int exponent = static_cast<int>(std::floor(std::log10(span / 100)));
  for (int mantissa_index = 0;; ++mantissa_index) {
    static constexpr int MANTISSAS[] = {1, 2, 5};
    const int mantissa = MANTISSAS[mantissa_index % 3];
    const int power = exponent + mantissa_index / 3;
    const double step = mantissa * std::pow(10.0, power);
    if (step < request.min_step) {
      continue;
    }
    const double first = std::ceil(request.low / step - 1e-9);
    const double last = std::floor(request.high / step + 1e-9);
    axis_ticks ticks;
    ticks.step = step;
    ticks.low = request.widen ? std::floor(request.low / step + 1e-9) * step : request.low;
    ticks.high = request.widen ? std::ceil(request.high / step - 1e-9) * step : request.high;
    if (ticks.high <= ticks.low) {
      ticks.high = ticks.low + step;
    }
    ticks.decimals = std::max(0, request.unit_exponent - power);
    for (double i = request.widen ? ticks.low / step : first;
         i <= (request.widen ? ticks.high / step : last) + 1e-9; ++i) {
      ticks.values.push_back(std::round(i) * step + 0.0); // + 0.0: never a label of -0
      ticks.labels.push_back(
          fixed(ticks.values.back() / std::pow(10.0, request.unit_exponent), ticks.decimals));
    }
    const double spacing = request.length_px * step / (ticks.high - ticks.low);
    double widest = 0;
    for (const std::string &label : ticks.labels) {
      widest = std::max(widest, request.label_extent(label));
    }
    // A single interval is as coarse as an axis gets.
    if (widest <= spacing || ticks.values.size() <= 2) {
      return ticks;
    }
  }
}

// Powers of ten from 1 to the first at or above `tallest`, for a log count axis.
axis_ticks decade_ticks(double tallest) {
  axis_ticks ticks;
  const int decades = static_cast<int>(std::ceil(std::log10(tallest) - 1e-9));
  for (int d = 0; d <= decades; ++d) {
    ticks.values.push_back(std::pow(10.0, d));
    ticks.labels.push_back(fixed(ticks.values.back(), 0));
  }
  ticks.low = 1;
  ticks.high = ticks.values.back();
  return ticks;
}

// SVG elements, and the axes drawn from their ticks. Every text has a class and a font size of its
// own, so that a reader of the file can find and measure it.
namespace svg {

constexpr double TICK_FONT = 11;
constexpr double AXIS_FONT = 12;
constexpr double LABEL_GAP = 8; // between neighbouring tick labels

std::string escaped(const std::string &text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
    case '&':
      result += "&amp;";
      break;
    case '<':
      result += "&lt;";
      break;
    case '>':
      result += "&gt;";
      break;
    case '\'':
      result += "&apos;";
      break;
    default:
      result += c;
    }
  }
  return result;
}

// A label's width, at 0.6 em per character: generous for a sans-serif font.
double text_width(const std::string &text, double font) {
  return 0.6 * font * static_cast<double>(columns(text));
}

// Coordinates with two decimals.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void text(std::ostream &out, double x, double y, const char *anchor, double font, const char *cls,
          const std::string &content, const std::string &attributes = "") {
  out << "<text class='" << cls << "' x='" << number(x) << "' y='" << number(y) << "' text-anchor='"
      << anchor << "' font-size='" << font << "'" << attributes << ">" << escaped(content)
      << "</text>\n";
}

void line(std::ostream &out, double x1, double y1, double x2, double y2, const char *stroke,
          double width = 1) {
  out << "<line x1='" << number(x1) << "' y1='" << number(y1) << "' x2='" << number(x2) << "' y2='"
      << number(y2) << "' stroke='" << stroke << "' stroke-width='" << width << "'/>\n";
}

void rect(std::ostream &out, double x, double y, double width, double height, const char *fill,
          const char *cls) {
  out << "<rect class='" << cls << "' x='" << number(x) << "' y='" << number(y) << "' width='"
      << number(width) << "' height='" << number(height) << "' fill='" << fill << "'/>\n";
}

// The room a tick label needs beside its neighbours on a horizontal axis, and on a vertical one.
double along_x(const std::string &label) { return text_width(label, TICK_FONT) + LABEL_GAP; }

// Three lines' height: grid lines close together crowd the bars.
double along_y(const std::string &) { return 3 * TICK_FONT; }

struct plot_box {
  double left;
  double top;
  double width;
  double height;
  double bottom() const { return top + height; }
  double right() const { return left + width; }
};

// Below the box: the axis line, tick marks, labels and the axis title.
void x_axis(std::ostream &out, const plot_box &box, const axis_ticks &ticks,
            const std::string &title) {
  line(out, box.left, box.bottom(), box.right(), box.bottom(), "#333");
  for (size_t i = 0; i < ticks.values.size(); ++i) {
    const double x =
        box.left + box.width * (ticks.values[i] - ticks.low) / (ticks.high - ticks.low);
    line(out, x, box.bottom(), x, box.bottom() + 5, "#333");
    text(out, x, box.bottom() + 17, "middle", TICK_FONT, "tick-x", ticks.labels[i]);
  }
  text(out, box.left + box.width / 2, box.bottom() + 36, "middle", AXIS_FONT, "axis-title", title);
}

// Left of the box, `y_of` placing a value: the axis line, tick marks, labels, light grid lines
// across the box and the axis title, turned.
void y_axis(std::ostream &out, const plot_box &box, const axis_ticks &ticks,
            const std::function<double(double)> &y_of, const std::string &title) {
  for (size_t i = 0; i < ticks.values.size(); ++i) {
    const double y = y_of(ticks.values[i]);
    line(out, box.left, y, box.right(), y, "#e4e4e4");
    line(out, box.left - 5, y, box.left, y, "#333");
    text(out, box.left - 8, y + 4, "end", TICK_FONT, "tick-y", ticks.labels[i]);
  }
  line(out, box.left, box.top, box.left, box.bottom(), "#333");
  const double x = box.left - 62;
  const double y = box.top + box.height / 2;
  text(out, x, y, "middle", AXIS_FONT, "axis-title", title,
       " transform='rotate(-90 " + number(x) + ' ' + number(y) + ")'");
}

} // namespace svg

// The plot.

using svg::plot_box;

constexpr double WIDTH = 800;
constexpr double HEIGHT = 620;
constexpr double EDGE = 20;  // the title's inset
constexpr double LEFT = 86;  // room for the count labels and the turned axis title
constexpr double RIGHT = 30; // room for the last tick label
// 800 - 86 - 30 = 684, shared by both panels so that their left and right edges line up.
constexpr double PLOT_W = WIDTH - LEFT - RIGHT;
constexpr double LEGEND_FONT = 11;

// 0.25 gives "250 ms run" and 12.34 gives "12.3 s run".
std::string run_length(double seconds) {
  char text[32];
  if (seconds < 1) {
    std::snprintf(text, sizeof text, "%.0f ms run", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f s run", seconds);
  }
  return text;
}

// What run, and what came of it: the parameters, then the stream's verdict and its misses.
std::string title(const plot_run &run) {
  std::string t = run.period_us == 0
                      ? std::string("back to back")
                      : "period " + exact_duration(static_cast<double>(run.period_us), "µs") +
                            ", " + pacing_name(run.period_us, run.steady) + " pacing";
  if (run.realtime) {
    t += *run.realtime ? ", real-time worker" : ", real-time refused";
  }
  t += ", " + run_length(run.elapsed_s) + ": " + run.verdict + ", " + std::to_string(run.missed) +
       " missed";
  if (run.jumps) {
    t += ", " + std::to_string(*run.jumps) + (*run.jumps == 1 ? " jump" : " jumps");
  }
  return t;
}

// The title's font: its usual size, smaller when a long verdict would run past the edge.
double title_font(const std::string &title) {
  constexpr double USUAL = 16;
  const double room = WIDTH - 2 * EDGE;
  // Text width is taken to grow in proportion to the font size: a title 950 wide at 16, with 760
  // to spare, is set at 16 * 760 / 950 = 12.8.
  return std::min(USUAL, USUAL * room / svg::text_width(title, USUAL));
}

// The library's version and path, the path's start cut off when it would run past the picture's
// edge.
std::string library_line(const std::string &version, const std::string &path) {
  const std::string lead = "library " + version + ": ";
  // The room is counted in characters as wide as an "x", so the fit is an estimate for a
  // proportional font.
  const auto room = static_cast<size_t>((WIDTH - 2 * EDGE) / svg::text_width("x", svg::TICK_FONT));
  if (columns(lead + path) <= room) {
    return lead + path;
  }
  std::string tail = path;
  // The end of the path is kept because it holds the file's name. The ellipsis is measured along
  // with the rest, so adding it cannot push the line past the room.
  while (columns(lead + "\u2026" + tail) > room) {
    // Whole characters: past any UTF-8 continuation bytes.
    size_t cut = 1;
    // A two-byte character such as an accented letter loses both bytes at once; half of one would
    // leave invalid UTF-8 in the XML.
    while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) {
      ++cut;
    }
    tail.erase(0, cut);
  }
  return lead + "\u2026" + tail;
}

void waveform(std::ostream &out, std::span<const double, BLOCK_SIZE> block) {
  const plot_box box{LEFT, 88, PLOT_W, 150};
  out << "<g class='waveform'>\n";
  svg::text(out, LEFT, box.top - 12, "start", 13, "panel-title", "Last block received",
            " font-weight='bold'");
  const axis_ticks x = round_ticks({0, BLOCK_SIZE - 1, box.width, false, 0, 1, svg::along_x});
  const axis_ticks y = round_ticks({-1, 1, box.height, false, 0, 0, svg::along_y});
  // Maps 1 to the top of the box, 0 to its middle and -1 to its bottom: 88, 163 and 238 here.
  const auto y_of = [&](double v) { return box.top + box.height / 2 - v * box.height / 2; };
  svg::y_axis(out, box, y, y_of, "value");
  out << "<polyline fill='none' stroke='#1f77b4' stroke-width='1.5' points='";
  for (size_t j = 0; j < block.size(); ++j) {
    // Dividing by BLOCK_SIZE - 1 puts the first sample on the left edge and the last one exactly
    // on the right edge.
    out << svg::number(box.left + box.width * static_cast<double>(j) / (BLOCK_SIZE - 1)) << ','
        << svg::number(y_of(block[j])) << ' ';
  }
  out << "'/>\n";
  svg::x_axis(out, box, x, "sample index in the block");
  out << "</g>\n";
}

// Intervals beyond this share of them go into one overflow bar, so that a long tail of rare
// stalls does not squeeze the body of the distribution against the left edge.
constexpr double BODY = 0.999;
constexpr size_t MAX_BINS = 50;
constexpr double OVERFLOW_GAP = 12;
constexpr double OVERFLOW_W = 30;
constexpr const char *BAR_COLOUR = "#2ca02c";
constexpr const char *OVERFLOW_COLOUR = "#ff7f0e";
constexpr const char *PERIOD_COLOUR = "red";

struct binned {
  axis_ticks x;
  time_unit unit;
  double bin_us;
  std::vector<size_t> counts;
  size_t overflow = 0; // beyond x.high
};

// `sorted` must be ascending and not empty: its front is the shortest interval, and an index into
// it serves as the percentile.
binned bin(const std::vector<double> &sorted, uint64_t period_us, double width) {
  double low = sorted.front();
  // For 101 intervals the index is 99.9, cut to 99, so only the longest one can lie above this
  // value.
  double high = sorted[static_cast<size_t>(BODY * static_cast<double>(sorted.size() - 1))];
  // The requested period is drawn as a line on this axis, so the range is stretched to hold it
  // even when no interval came near it.
  if (period_us > 0) {
    low = std::min(low, static_cast<double>(period_us));
    high = std::max(high, static_cast<double>(period_us));
  }
  // All alike: a narrow span around them.
  if (const double pad = std::max(0.5, 0.005 * high); high - low < 2 * pad) {
    // If every interval is 1000 us, the pad is 5 and the range becomes 995 to 1005. Short
    // intervals get at least 0.5 us each way, and the lower end stops at zero.
    low = std::max(0.0, low - pad);
    high += pad;
  }
  binned b;
  b.unit = unit_for(high);
  b.x = round_ticks({low, high, width, true, b.unit.exponent, 0, svg::along_x});
  // Bins on round values too: as many as fit between neighbouring ticks out of 1, 2, 5, 10...
  const size_t ticks = b.x.values.size() - 1;
  // Takes the largest split that keeps within MAX_BINS. Six gaps between ticks allow 5 bins each,
  // 30 in all, since 10 each would make 60; with a step of 100 us a bin is then 20 us wide.
  size_t per_tick = 1;
  static constexpr size_t SPLITS[] = {2, 5, 10, 20, 50};
  for (const size_t more : SPLITS) {
    per_tick = ticks * more <= MAX_BINS ? more : per_tick;
  }
  b.bin_us = b.x.step / static_cast<double>(per_tick);
  b.counts.assign(per_tick * (b.x.values.size() - 1), 0);
  for (const double v : sorted) {
    if (v > b.x.high) {
      ++b.overflow;
    } else {
      // A value equal to x.high is not overflow, yet its quotient is the number of bins, one past
      // the end; the minimum puts it in the last bin.
      ++b.counts[std::min(b.counts.size() - 1, static_cast<size_t>((v - b.x.low) / b.bin_us))];
    }
  }
  return b;
}

// A legend entry: a mark `mark_w` wide in `colour`, then its text; returns where the next one
// starts.
double legend_entry(std::ostream &out, double x, double y, double mark_w, const char *colour,
                    const std::string &label) {
  // The mark is centred in a slot 10 wide, so the labels line up whatever the mark: one 2 wide
  // starts 4 in.
  svg::rect(out, x + (10 - mark_w) / 2, y - 10, mark_w, 12, colour, "swatch");
  svg::text(out, x + 15, y, "start", LEGEND_FONT, "legend", label);
  return x + 15 + svg::text_width(label, LEGEND_FONT) + 20;
}

void legend(std::ostream &out, const binned &b, const std::vector<double> &sorted,
            uint64_t period_us, double y) {
  double x = LEFT;
  if (period_us > 0) {
    x = legend_entry(out, x, y, 2, PERIOD_COLOUR,
                     "requested period " + exact_duration(static_cast<double>(period_us), "µs"));
  }
  if (b.overflow > 0) {
    legend_entry(out, x, y, 10, OVERFLOW_COLOUR,
                 std::to_string(b.overflow) + (b.overflow == 1 ? " interval" : " intervals") +
                     " beyond " + in_unit(b.x.high, b.unit, b.x.decimals) + ", the longest " +
                     rounded_duration(sorted.back()));
  }
}

void histogram(std::ostream &out, const std::vector<double> &intervals_us, uint64_t period_us) {
  const plot_box box{LEFT, 350, PLOT_W, 210};
  out << "<g class='histogram'>\n";
  const std::string heading = "Time between the monitor's receipts of consecutive blocks: " +
                              std::to_string(intervals_us.size());
  if (intervals_us.empty()) {
    svg::text(out, LEFT, box.top - 34, "start", 13, "panel-title",
              heading + " (a single block received)", " font-weight='bold'");
    out << "</g>\n";
    return;
  }
  std::vector<double> sorted = intervals_us;
  std::sort(sorted.begin(), sorted.end());
  const binned b = bin(sorted, period_us, box.width - OVERFLOW_GAP - OVERFLOW_W);
  svg::text(out, LEFT, box.top - 34, "start", 13, "panel-title",
            heading + ", in bins of " + exact_duration(b.bin_us, "µs"), " font-weight='bold'");
  legend(out, b, sorted, period_us, box.top - 12);
  const plot_box bins_box{box.left, box.top,
                          b.overflow > 0 ? box.width - OVERFLOW_GAP - OVERFLOW_W : box.width,
                          box.height};

  size_t tallest = b.overflow;
  size_t smallest = b.overflow > 0 ? b.overflow : SIZE_MAX;
  for (const size_t c : b.counts) {
    tallest = std::max(tallest, c);
    smallest = c > 0 ? std::min(smallest, c) : smallest;
  }
  // A long tail: rare bins would not show beside the tallest on a linear axis.
  const bool log = static_cast<double>(tallest) > 100 * static_cast<double>(smallest);
  const axis_ticks y =
      log ? decade_ticks(static_cast<double>(tallest))
          : round_ticks({0, static_cast<double>(tallest), box.height, true, 0, 1, svg::along_y});
  // Log: the axis starts below 1, so that a bin of one interval still shows.
  const double floor = std::log10(0.5);
  const auto y_of = [&](double count) {
    const double share =
        log ? (std::log10(count) - floor) / (std::log10(y.high) - floor) : count / y.high;
    return box.bottom() - box.height * share;
  };
  svg::y_axis(out, box, y, y_of, log ? "intervals per bin (log scale)" : "intervals per bin");

  const double bar_w = bins_box.width / static_cast<double>(b.counts.size());
  for (size_t i = 0; i < b.counts.size(); ++i) {
    if (b.counts[i] > 0) {
      const double top = y_of(static_cast<double>(b.counts[i]));
      svg::rect(out, bins_box.left + static_cast<double>(i) * bar_w, top, std::max(bar_w - 1, 1.0),
                box.bottom() - top, BAR_COLOUR, "bar");
    }
  }
  if (b.overflow > 0) {
    const double top = y_of(static_cast<double>(b.overflow));
    const double left = bins_box.right() + OVERFLOW_GAP;
    svg::rect(out, left, top, OVERFLOW_W, box.bottom() - top, OVERFLOW_COLOUR, "overflow");
    svg::line(out, left, box.bottom(), left + OVERFLOW_W, box.bottom(), "#333");
  }
  if (period_us > 0) {
    const double x = bins_box.left + bins_box.width * (static_cast<double>(period_us) - b.x.low) /
                                         (b.x.high - b.x.low);
    svg::line(out, x, box.top, x, box.bottom(), PERIOD_COLOUR, 2);
  }
  svg::x_axis(out, bins_box, b.x,
              std::string("time between the monitor's receipts of consecutive blocks (") +
                  b.unit.name + ")");
  out << "</g>\n";
}

} // namespace

void write_svg_plot(std::ostream &out, const plot_run &run,
                    std::span<const double, BLOCK_SIZE> last_block,
                    const std::vector<double> &intervals_us) {
  // The white rectangle comes first, as a background beneath all that follows.
  out << "<?xml version='1.0' encoding='UTF-8'?>\n"
      << "<svg xmlns='http://www.w3.org/2000/svg' width='" << WIDTH << "' height='" << HEIGHT
      << "' viewBox='0 0 " << WIDTH << ' ' << HEIGHT
      << "' font-family='sans-serif' font-size='13'>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n";
  // Built once and kept, because the same text is both measured for its font size and written.
  const std::string heading = title(run);
  svg::text(out, EDGE, 28, "start", title_font(heading), "title", heading, " font-weight='bold'");
  svg::text(out, EDGE, 48, "start", svg::TICK_FONT, "subtitle",
            library_line(run.library_version, run.library_path), " fill='#555'");
  waveform(out, last_block);
  histogram(out, intervals_us, run.period_us);
  out << "</svg>\n";
}

} // namespace monitor
