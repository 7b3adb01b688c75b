/*
 * Turns a faulty command line into one line of advice. For arguments the parser left over,
 * unexpected_arguments picks the one to name and asks nearest_option for a suggestion, which
 * compares bare names by prefix first and by edit distance second. misgiven_option works apart
 * from these: it walks the arguments against the table of known forms and stops at the first
 * misuse. Nothing is kept between calls.
 */
#include "option_advice.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>

namespace monitor {

namespace {

// The option's name alone, in lower case: no dashes, no "=value".
std::string bare(const std::string &option) {
  // A string of dashes alone, or an empty one, has no name and gives "".
  const size_t begin = option.find_first_not_of('-');
  if (begin == std::string::npos) {
    return "";
  }
  // "--Period=5ms" has begin 2 and '=' at 8, so 6 characters are taken. Without '=', npos - begin
  // is still longer than the string, and substr stops at its end.
  std::string name = option.substr(begin, option.find('=') - begin);
  // Through unsigned char, because tolower is undefined for negative values other than EOF.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Edits from one to the other, a swap of neighbours counting as one (optimal string alignment).
size_t slips(const std::string &a, const std::string &b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b, so the last
  // cell is the answer.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) {
    for (size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        // Against an empty prefix, each character is one insertion or deletion.
        d[i][j] = i + j;
        continue;
      }
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // "peroid" against "period": at i = j = 5 the pairs "oi" and "io" cross, so the cost is
      // d[3][3] + 1 = 1, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

} // namespace

std::optional<std::string> nearest_option(const std::string &typed,
                                          const std::vector<std::string> &known) {
  const std::string name = bare(typed);
  // An empty name would count as the beginning of each known option.
  if (name.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> begun;
  std::copy_if(known.begin(), known.end(), std::back_inserter(begun),
               [&](const std::string &option) { return bare(option).starts_with(name); });
  // When several options begin with the name, the distances decide; an exact match among them has
  // distance 0.
  if (begun.size() == 1) {
    return begun.front();
  }
  std::vector<size_t> distances;
  for (const std::string &option : known) {
    distances.push_back(slips(name, bare(option)));
  }
  const auto least = std::min_element(distances.begin(), distances.end());
  // The division rounds down: six letters allow two slips, two letters allow none. With no known
  // options, least is the end and must not be read, so that test comes first.
  if (least == distances.end() || *least > name.size() / 3 ||
      std::count(distances.begin(), distances.end(), *least) > 1) {
    return std::nullopt; // nothing close, or two as close: no guess
  }
  return known[static_cast<size_t>(least - distances.begin())];
}

std::string unexpected_arguments(const std::vector<std::string> &extras,
                                 const std::vector<std::string> &known) {
  for (const std::string &argument : extras) {
    // A lone "-" counts as a value, not as an option.
    if (argument.size() > 1 && argument.front() == '-') {
      const std::string option = argument.substr(0, argument.find('='));
      if (const std::optional<std::string> meant = nearest_option(option, known)) {
        return "unknown option " + option + ": did you mean " + *meant + "?";
      }
      return "unknown option " + option + " (--help lists the options)";
    }
  }
  // With no extras at all, the message quotes an empty argument.
  const std::string stray = extras.empty() ? std::string() : extras.front();
  return "unexpected argument '" + stray + "' (--help lists the options)";
}

std::optional<std::string> misgiven_option(const std::vector<std::string> &arguments,
                                           const std::vector<option_form> &known) {
  // Holds value options only; a flag never gets here, so a repeated flag is not reported.
  std::set<std::string> given;
  for (size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
    const size_t equals = arguments[i].find('=');
    // Compared exactly, dashes and case included, unlike in nearest_option.
    const std::string name = arguments[i].substr(0, equals);
    const auto option = std::find_if(known.begin(), known.end(),
                                     [&](const option_form &form) { return form.name == name; });
    if (option == known.end()) {
      continue; // a value, or what unexpected_arguments tells
    }
    if (!option->value) {
      if (equals != std::string::npos) {
        return name + " takes no value";
      }
      continue;
    }
    const bool inline_value = equals != std::string::npos;
    // "--period=" has '=' at 8 and size 9, so 8 + 1 == 9 means an empty value. Without '=', the
    // value is missing when no argument follows.
    if (inline_value ? equals + 1 == arguments[i].size() : i + 1 == arguments.size()) {
      return name + " needs its " + *option->value;
    }
    // Skipping the value keeps one that looks like an option, even "--", from being judged or
    // ending the loop.
    i += inline_value ? 0 : 1; // past its value, the next argument
    if (!given.insert(name).second) {
      return name + " is given more than once: give it once";
    }
  }
  return std::nullopt;
}

} // namespace monitor
