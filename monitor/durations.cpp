/*
 * Turns typed durations into whole microseconds and microseconds back into short text, both
 * through one table of units. Parsing cuts the text into number and suffix, checks the number's
 * form, finds the unit, then adds up whole part and fraction in integers, so no rounding enters.
 * Refusals are thrown as exceptions that quote the text.
 */
#include "durations.hpp"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace monitor {

namespace {

struct unit {
  const char *suffix;
  uint64_t microseconds;
};

// Largest first, as exact_duration takes the first unit that fits and falls back on the last. Each
// size is a power of ten, which the fraction's division by ten relies on.
constexpr unit UNITS[] = {{"s", 1000000}, {"ms", 1000}, {"us", 1}};

std::invalid_argument refused(const std::string &text, const std::string &why) {
  return std::invalid_argument("'" + text + "' " + why);
}

} // namespace

uint64_t parse_microseconds(const std::string &text) {
  size_t digits_end = 0;
  while (digits_end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[digits_end])) || text[digits_end] == '.')) {
    ++digits_end;
  }
  const std::string number = text.substr(0, digits_end);
  const std::string suffix = text.substr(digits_end);
  const size_t point = number.find('.');
  // Without a point, point + 1 wraps to 0 and the search finds nothing. ".5ms" passes with an
  // empty whole part; "5.ms" does not.
  if (number.empty() || number == "." || number.find('.', point + 1) != std::string::npos ||
      (point != std::string::npos && point + 1 == number.size())) {
    throw refused(text, "is not a duration (a decimal number and a unit: 10ms, 1.5ms, 250us)");
  }
  const std::string whole = number.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);

  const unit *chosen = nullptr;
  for (const unit &u : UNITS) {
    if (suffix == u.suffix) {
      chosen = &u;
    }
  }
  if (chosen == nullptr) {
    const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    if (suffix.empty() && zero) {
      return 0;
    }
    const std::string units = "the units are s, ms and us, in lower case";
    throw refused(text, suffix.empty() ? "needs a unit: " + units
                                       : "has an unknown unit '" + suffix + "': " + units);
  }

  const std::string too_long = std::string("is too long: at most ") + MAX_TEXT;
  uint64_t micro = 0;
  for (char c : whole) {
    micro = micro * 10 + static_cast<uint64_t>(c - '0');
    if (micro > MAX_MICROSECONDS) { // checked at every digit, before it could overflow
      throw refused(text, too_long);
    }
  }
  // Compared by division, so that the product cannot overflow: 4294968s stops here, as the
  // quotient for seconds is 4294967.
  if (micro > MAX_MICROSECONDS / chosen->microseconds) {
    throw refused(text, too_long);
  }
  micro *= chosen->microseconds;
  uint64_t scale = chosen->microseconds;
  for (char c : fraction) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Zeros past the microsecond change nothing: 1.5000ms gives 1000 + 500, while 1.0005ms is
    // refused.
    if (scale == 1) {
      if (digit != 0) {
        throw refused(text, "is finer than a microsecond");
      }
      continue;
    }
    scale /= 10;
    micro += digit * scale;
  }
  // The fraction can still pass the limit, as in 4294967.3s.
  if (micro > MAX_MICROSECONDS) {
    throw refused(text, too_long);
  }
  return micro;
}

// One microsecond above the maximum would wrap the milliseconds to 0.
period_fields split_period(uint64_t microseconds) {
  return {static_cast<uint32_t>(microseconds / 1000), static_cast<uint32_t>(microseconds % 1000)};
}

std::string exact_duration(double microseconds, const char *micro) {
  // The largest unit it is at least one of; microseconds below one.
  const unit *shown = &UNITS[std::size(UNITS) - 1];
  for (const unit &u : UNITS) {
    if (microseconds >= static_cast<double>(u.microseconds)) {
      shown = &u;
      break;
    }
  }
  // Six decimals: to the microsecond in seconds, finer below.
  char digits[48];
  std::snprintf(digits, sizeof digits, "%.6f",
                microseconds / static_cast<double>(shown->microseconds));
  std::string number = digits;
  // Stops at the point, so "10.000000" becomes "10." and keeps its own zero.
  number.erase(number.find_last_not_of('0') + 1);
  if (number.back() == '.') {
    number.pop_back();
  }
  return number + " " + (shown->microseconds == 1 ? micro : shown->suffix);
}

} // namespace monitor
