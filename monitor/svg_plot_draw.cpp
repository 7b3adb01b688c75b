/*
 * Writes SVG elements straight to the stream, so what is drawn later covers what came before. The
 * axis functions turn tick values into positions around a plot_box and emit them through line and
 * text. along_x and along_y fit the label_extent that round_ticks calls, and they measure at the
 * TICK_FONT the labels are drawn in.
 */
#include "svg_plot_draw.hpp"

#include "fitted_text.hpp"

#include <cstdio>

namespace monitor::svg {

namespace {

constexpr double AXIS_FONT = 12;
constexpr double LABEL_GAP = 8; // between neighbouring tick labels

// Works character by character, so the ampersand of an entity just written is not escaped again.
// The bytes of a multi-byte UTF-8 character match none of the cases and pass through.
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

} // namespace

double text_width(const std::string &text, double font) {
  return 0.6 * font * static_cast<double>(columns(text));
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Only `content` is escaped. `attributes` goes in as it stands, so it must be finished markup that
// begins with a space.
void text(std::ostream &out, double x, double y, const char *anchor, double font, const char *cls,
          const std::string &content, const std::string &attributes) {
  out << "<text class='" << cls << "' x='" << number(x) << "' y='" << number(y) << "' text-anchor='"
      << anchor << "' font-size='" << font << "'" << attributes << ">" << escaped(content)
      << "</text>\n";
}

void line(std::ostream &out, double x1, double y1, double x2, double y2, const char *stroke,
          double width) {
  out << "<line x1='" << number(x1) << "' y1='" << number(y1) << "' x2='" << number(x2) << "' y2='"
      << number(y2) << "' stroke='" << stroke << "' stroke-width='" << width << "'/>\n";
}

void rect(std::ostream &out, double x, double y, double width, double height, const char *fill,
          const char *cls) {
  out << "<rect class='" << cls << "' x='" << number(x) << "' y='" << number(y) << "' width='"
      << number(width) << "' height='" << number(height) << "' fill='" << fill << "'/>\n";
}

// A label of five columns needs 0.6 * 11 * 5 + 8 = 41 pixels.
double along_x(const std::string &label) { return text_width(label, TICK_FONT) + LABEL_GAP; }

// Three lines' height: grid lines close together crowd the bars.
double along_y(const std::string &) { return 3 * TICK_FONT; }

void x_axis(std::ostream &out, const plot_box &box, const axis_ticks &ticks,
            const std::string &title) {
  line(out, box.left, box.bottom(), box.right(), box.bottom(), "#333");
  for (size_t i = 0; i < ticks.values.size(); ++i) {
    // Linear from low to high, which must differ: in a box at 80, 600 wide, the value 250 on an
    // axis of 0 to 1000 lands at 230.
    const double x =
        box.left + box.width * (ticks.values[i] - ticks.low) / (ticks.high - ticks.low);
    line(out, x, box.bottom(), x, box.bottom() + 5, "#333");
    text(out, x, box.bottom() + 17, "middle", TICK_FONT, "tick-x", ticks.labels[i]);
  }
  text(out, box.left + box.width / 2, box.bottom() + 36, "middle", AXIS_FONT, "axis-title", title);
}

void y_axis(std::ostream &out, const plot_box &box, const axis_ticks &ticks,
            const std::function<double(double)> &y_of, const std::string &title) {
  for (size_t i = 0; i < ticks.values.size(); ++i) {
    const double y = y_of(ticks.values[i]);
    line(out, box.left, y, box.right(), y, "#e4e4e4");
    line(out, box.left - 5, y, box.left, y, "#333");
    text(out, box.left - 8, y + 4, "end", TICK_FONT, "tick-y", ticks.labels[i]);
  }
  // Comes after the grid lines, which would otherwise be painted over it where they start.
  line(out, box.left, box.top, box.left, box.bottom(), "#333");
  const double x = box.left - 62;
  const double y = box.top + box.height / 2;
  // Turns about the text's own anchor; without a centre, rotate would swing it around the origin
  // of the coordinates.
  text(out, x, y, "middle", AXIS_FONT, "axis-title", title,
       " transform='rotate(-90 " + number(x) + ' ' + number(y) + ")'");
}

} // namespace monitor::svg
