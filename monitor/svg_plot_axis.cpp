/*
 * Turns microsecond values into readable text and chooses where an axis puts its ticks.
 * rounded_duration and exact_duration pick a unit with unit_for, scale by its power of ten and
 * print through fixed, which also makes the tick labels. round_ticks tries ever coarser steps,
 * asking the caller's label_extent whether the labels fit.
 */
#include "svg_plot_axis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace monitor {

time_unit unit_for(double microseconds) {
  if (microseconds < 1e3) {
    return {"µs", 0};
  }
  return microseconds < 1e6 ? time_unit{"ms", 3} : time_unit{"s", 6};
}

namespace {

std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result = text;
  if (result.front() == '-') {
    result.replace(0, 1, "\u2212");
  }
  return result;
}

} // namespace

std::string in_unit(double microseconds, time_unit unit, int decimals) {
  return fixed(microseconds / std::pow(10.0, unit.exponent), decimals) + " " + unit.name;
}

std::string rounded_duration(double microseconds) {
  const time_unit unit = unit_for(microseconds);
  const double shown = microseconds / std::pow(10.0, unit.exponent);
  // Counts the digits before the point, which decimals then top up to three: 1840 µs is 1.84 ms,
  // one digit, so two decimals. Zero has no logarithm and counts as one digit.
  const int digits = shown > 0 ? static_cast<int>(std::floor(std::log10(shown))) + 1 : 1;
  return in_unit(microseconds, unit, std::max(0, 3 - digits));
}

std::string exact_duration(double microseconds) {
  const time_unit unit = unit_for(microseconds);
  // Six decimals: whole nanoseconds in µs, whole microseconds in s.
  std::string number = fixed(microseconds / std::pow(10.0, unit.exponent), 6);
  if (number.find('.') != std::string::npos) {
    // The search stops at the point at the latest, so zeros of the whole part survive: 250.000000
    // becomes "250." and then "250".
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') {
      number.pop_back();
    }
  }
  return number + " " + unit.name;
}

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
    // The 1e-9 forgives rounding in the division, so a bound that is a multiple of the step keeps
    // its tick.
    const double first = std::ceil(request.low / step - 1e-9);
    const double last = std::floor(request.high / step + 1e-9);
    axis_ticks ticks;
    ticks.step = step;
    ticks.low = request.widen ? std::floor(request.low / step + 1e-9) * step : request.low;
    ticks.high = request.widen ? std::ceil(request.high / step - 1e-9) * step : request.high;
    // Widening equal bounds that already lie on a round value leaves no range, and the spacing
    // below divides by it.
    if (ticks.high <= ticks.low) {
      ticks.high = ticks.low + step;
    }
    // A step of 500 µs labelled in ms has power 2, so 3 - 2 gives one decimal: 0.5.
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

axis_ticks decade_ticks(double tallest) {
  axis_ticks ticks;
  // The tolerance keeps an exact power on its own decade: 1000 gives 3, while 1001 gives 4.
  const int decades = static_cast<int>(std::ceil(std::log10(tallest) - 1e-9));
  for (int d = 0; d <= decades; ++d) {
    ticks.values.push_back(std::pow(10.0, d));
    ticks.labels.push_back(fixed(ticks.values.back(), 0));
  }
  ticks.low = 1;
  ticks.high = ticks.values.back();
  return ticks;
}

} // namespace monitor
