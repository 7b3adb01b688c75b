// SVG elements for the monitor's plot, and its axes drawn from their ticks. Every text has a
// class and a font size of its own, so that a reader of the file can find and measure it.
#pragma once

#include "svg_plot_axis.hpp"

#include <functional>
#include <ostream>
#include <string>

namespace monitor::svg {

inline constexpr double TICK_FONT = 11;

// A label's width, at 0.6 em per character: generous for a sans-serif font.
double text_width(const std::string &text, double font);

// Coordinates with two decimals.
std::string number(double value);

void text(std::ostream &out, double x, double y, const char *anchor, double font, const char *cls,
          const std::string &content, const std::string &attributes = "");
void line(std::ostream &out, double x1, double y1, double x2, double y2, const char *stroke,
          double width = 1);
void rect(std::ostream &out, double x, double y, double width, double height, const char *fill,
          const char *cls);

// The room a tick label needs beside its neighbours on a horizontal axis, and on a vertical one.
double along_x(const std::string &label);
double along_y(const std::string &label);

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
            const std::string &title);
// Left of the box, `y_of` placing a value: the axis line, tick marks, labels, light grid lines
// across the box and the axis title, turned.
void y_axis(std::ostream &out, const plot_box &box, const axis_ticks &ticks,
            const std::function<double(double)> &y_of, const std::string &title);

} // namespace monitor::svg
