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

// Intervals beyond this share of them go into one overflow bin, so that a long tail of rare stalls
// does not squeeze the body of the distribution against the left edge.
constexpr double BODY = 0.999;

void histogram(std::ostream &out, const std::vector<double> &intervals_us, double period_us) {
  const double top = PANEL + 40;
  const double plot_w = WIDTH - 2 * MARGIN;
  const double plot_h = PANEL - 80;
  out << "<text x='" << MARGIN << "' y='" << top - 8 << "'>Intervals between blocks ("
      << intervals_us.size() << "), requested period in red</text>\n";
  out << "<rect x='" << MARGIN << "' y='" << top << "' width='" << plot_w << "' height='" << plot_h
      << "' fill='none' stroke='#999'/>\n";
  out << "<text x='" << MARGIN - 40 << "' y='" << top + plot_h / 2 << "' transform='rotate(-90 "
      << MARGIN - 40 << ' ' << top + plot_h / 2 << ")' text-anchor='middle'>blocks</text>\n";
  out << "<text x='" << WIDTH / 2 << "' y='" << top + plot_h + 36
      << "' text-anchor='middle'>interval between consecutive blocks (ms)</text>\n";
  if (intervals_us.empty()) {
    return;
  }
  std::vector<double> sorted = intervals_us;
  std::sort(sorted.begin(), sorted.end());
  const auto body_end = static_cast<size_t>(BODY * static_cast<double>(sorted.size() - 1));
  const double low = std::min(sorted.front(), period_us);
  const double high = std::max({sorted[body_end], period_us, low + 1.0});
  // BINS bars over [low, high], then the overflow bar for everything above high.
  std::vector<size_t> bins(BINS + 1, 0);
  for (const double v : sorted) {
    const size_t bin =
        v > high ? BINS
                 : std::min<size_t>(static_cast<size_t>((v - low) / (high - low) * BINS), BINS - 1);
    ++bins[bin];
  }
  const size_t tallest = *std::max_element(bins.begin(), bins.end());
  const double bar_w = plot_w / (BINS + 2); // a gap before the overflow bar
  for (int b = 0; b <= BINS; ++b) {
    const double x = MARGIN + (b == BINS ? BINS + 1 : b) * bar_w;
    const double h = plot_h * static_cast<double>(bins[b]) / static_cast<double>(tallest);
    out << "<rect x='" << number(x) << "' y='" << number(top + plot_h - h) << "' width='"
        << number(bar_w - 1) << "' height='" << number(h) << "' fill='"
        << (b == BINS ? "#ff7f0e" : "#2ca02c") << "'/>\n";
  }
  const double period_x = MARGIN + BINS * bar_w * (period_us - low) / (high - low);
  out << "<line x1='" << number(period_x) << "' y1='" << top << "' x2='" << number(period_x)
      << "' y2='" << top + plot_h << "' stroke='red' stroke-width='2'/>\n";
  out << "<text x='" << MARGIN << "' y='" << top + plot_h + 18 << "'>" << number(low / 1000)
      << "</text>"
      << "<text x='" << number(MARGIN + BINS * bar_w) << "' y='" << top + plot_h + 18
      << "' text-anchor='end'>" << number(high / 1000) << "</text>"
      << "<text x='" << WIDTH - MARGIN << "' y='" << top + plot_h + 18
      << "' text-anchor='end'>&gt; " << number(high / 1000) << ": " << bins[BINS] << "</text>\n";
  out << "<text x='" << MARGIN + 6 << "' y='" << top + 14 << "'>" << tallest << "</text>\n";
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
