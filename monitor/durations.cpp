#include "durations.hpp"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace monitor {

namespace {

constexpr uint64_t FIELD_MAX = std::numeric_limits<uint32_t>::max();

struct unit {
  const char *suffix;
  uint64_t microseconds;
};

// Longest suffix first, so "ms" is not read as "s".
constexpr unit UNITS[] = {{"ms", 1000}, {"us", 1}, {"s", 1000000}};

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
  if (number.empty() || number == "." || number.find('.', point + 1) != std::string::npos ||
      (point != std::string::npos && point + 1 == number.size())) {
    throw std::invalid_argument("'" + text + "' is not a duration (examples: 10ms, 1.5ms, 250us)");
  }

  const unit *chosen = nullptr;
  for (const unit &u : UNITS) {
    if (suffix == u.suffix) {
      chosen = &u;
    }
  }
  const std::string whole = number.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
  if (chosen == nullptr) {
    if (!suffix.empty() || whole.find_first_not_of('0') != std::string::npos ||
        fraction.find_first_not_of('0') != std::string::npos) {
      throw std::invalid_argument("'" + text + "' needs a unit: s, ms or us");
    }
    return 0;
  }

  // Whole part, checked against the field limit in its own unit (seconds count in milliseconds).
  const uint64_t per_field = chosen->microseconds == 1000000 ? 1000 : 1;
  uint64_t value = 0;
  for (char c : whole) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value * per_field > FIELD_MAX) {
      throw std::invalid_argument("'" + text + "' is too long: at most 4294967295 ms or us");
    }
  }
  uint64_t micro = value * chosen->microseconds;
  uint64_t scale = chosen->microseconds;
  for (char c : fraction) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (scale % 10 != 0) {
      if (digit != 0) {
        throw std::invalid_argument("'" + text + "' is finer than a microsecond");
      }
      continue;
    }
    scale /= 10;
    micro += digit * scale;
  }
  if (micro / chosen->microseconds * per_field > FIELD_MAX) {
    throw std::invalid_argument("'" + text + "' is too long: at most 4294967295 ms or us");
  }
  return micro;
}

period_fields split_period(uint64_t microseconds) {
  return {static_cast<uint32_t>(microseconds / 1000), static_cast<uint32_t>(microseconds % 1000)};
}

} // namespace monitor
