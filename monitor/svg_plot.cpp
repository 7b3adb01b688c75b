#include "svg_plot.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace monitor {

namespace {

constexpr double WIDTH = 800;
constexpr double PANEL = 260; // height of each of the two panels
constexpr double MARGIN = 50;
constexpr int BINS = 40;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void waveform(std::ostream &out, std::span<const double, BLOCK_SIZE> block) {
  const double top = 30;
  const double plot_w = WIDTH - 2 * MARGIN;
  const double plot_h = PANEL - 60;
  out << "<text x='" << MARGIN << "' y='" << top - 8 << "'>Last block (1024 samples)</text>\n";
  out << "<rect x='" << MARGIN << "' y='" << top << "' width='" << plot_w << "' height='" << plot_h
      << "' fill='none' stroke='#999'/>\n";
  out << "<polyline fill='none' stroke='#1f77b4' stroke-width='1.5' points='";
  for (size_t j = 0; j < block.size(); ++j) {
    const double x = MARGIN + plot_w * static_cast<double>(j) / (BLOCK_SIZE - 1);
    const double y = top + plot_h / 2 - block[j] * plot_h / 2;
    out << number(x) << ',' << number(y) << ' ';
  }
  out << "'/>\n";
  out << "<text x='" << MARGIN - 30 << "' y='" << top + 5 << "'>1</text>"
      << "<text x='" << MARGIN - 30 << "' y='" << top + plot_h << "'>-1</text>\n";
}

void histogram(std::ostream &out, const std::vector<double> &intervals_us, double period_us) {
  const double top = PANEL + 40;
  const double plot_w = WIDTH - 2 * MARGIN;
  const double plot_h = PANEL - 70;
  out << "<text x='" << MARGIN << "' y='" << top - 8 << "'>Intervals between blocks ("
      << intervals_us.size() << "), requested period in red</text>\n";
  out << "<rect x='" << MARGIN << "' y='" << top << "' width='" << plot_w << "' height='" << plot_h
      << "' fill='none' stroke='#999'/>\n";
  if (intervals_us.empty()) {
    return;
  }
  const auto [low_it, high_it] = std::minmax_element(intervals_us.begin(), intervals_us.end());
  const double low = std::min(*low_it, period_us);
  const double high = std::max({*high_it, period_us, low + 1.0});
  std::vector<size_t> bins(BINS, 0);
  for (const double v : intervals_us) {
    const auto bin = static_cast<size_t>((v - low) / (high - low) * BINS);
    ++bins[std::min<size_t>(bin, BINS - 1)];
  }
  const size_t tallest = *std::max_element(bins.begin(), bins.end());
  const double bar_w = plot_w / BINS;
  for (int b = 0; b < BINS; ++b) {
    const double h = plot_h * static_cast<double>(bins[b]) / static_cast<double>(tallest);
    out << "<rect x='" << number(MARGIN + b * bar_w) << "' y='" << number(top + plot_h - h)
        << "' width='" << number(bar_w - 1) << "' height='" << number(h) << "' fill='#2ca02c'/>\n";
  }
  const double period_x = MARGIN + plot_w * (period_us - low) / (high - low);
  out << "<line x1='" << number(period_x) << "' y1='" << top << "' x2='" << number(period_x)
      << "' y2='" << top + plot_h << "' stroke='red' stroke-width='2'/>\n";
  out << "<text x='" << MARGIN << "' y='" << top + plot_h + 18 << "'>" << number(low / 1000)
      << " ms</text>"
      << "<text x='" << WIDTH - MARGIN - 60 << "' y='" << top + plot_h + 18 << "'>"
      << number(high / 1000) << " ms</text>\n";
}

} // namespace

void write_svg_plot(std::ostream &out, std::span<const double, BLOCK_SIZE> last_block,
                    const std::vector<double> &intervals_us, double period_us) {
  out << "<?xml version='1.0' encoding='UTF-8'?>\n"
      << "<svg xmlns='http://www.w3.org/2000/svg' width='" << WIDTH << "' height='" << 2 * PANEL
      << "' font-family='sans-serif' font-size='13'>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n";
  waveform(out, last_block);
  histogram(out, intervals_us, period_us);
  out << "</svg>\n";
}

} // namespace monitor
