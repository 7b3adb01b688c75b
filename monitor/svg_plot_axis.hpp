// The axes of the monitor's SVG plot: ticks on round values (1, 2 or 5 times a power of ten) and
// the unit that suits a span of microseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace monitor {

struct time_unit {
  const char *name;
  int exponent; // one unit is 10^exponent microseconds
};

// µs below a millisecond, ms below a second, s beyond: the unit of the largest value shown.
time_unit unit_for(double microseconds);

// `microseconds` in `unit` with `decimals` decimals, a negative one with a true minus sign.
std::string in_unit(double microseconds, time_unit unit, int decimals);

// To three significant digits in its own unit: "1.84 ms", "250 ms", "15.0 µs".
std::string rounded_duration(double microseconds);

// Exact and short, as a user would type it: "250 µs", "1.5 ms", "10 ms", "2 s", "0.25 µs".
std::string exact_duration(double microseconds);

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
axis_ticks round_ticks(const axis_request &request);

// Powers of ten from 1 to the first at or above `tallest`, for a log count axis.
axis_ticks decade_ticks(double tallest);

} // namespace monitor
