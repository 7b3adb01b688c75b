// What a command line with arguments the monitor does not take is told: the unknown option first,
// with the option meant when one is close, rather than every stray word in parse order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace monitor {

// The known option (as written in `known`: "--period", "-h") that `typed` most likely stands
// for: the only one it begins (--lib), or the only nearest one a slip away, a letter wrong,
// missing, extra or two swapped, at most one slip in three letters (--durations, --peroid). Case,
// the dashes and a value after '=' do not count; a name of one or two letters gets no guess but
// the option it begins.
std::optional<std::string> nearest_option(const std::string &typed,
                                          const std::vector<std::string> &known);

// For the arguments the parser did not take, in command-line order: the first that looks like an
// option (a leading '-') named as unknown, with the nearest known option when there is one; else
// the first stray value.
std::string unexpected_arguments(const std::vector<std::string> &extras,
                                 const std::vector<std::string> &known);

// A known option as the command line gives it: its name ("--period", "-h") and what its value is
// as --help names it ("DURATION"), none for a flag.
struct option_form {
  std::string name;
  std::optional<std::string> value;
};

// The first known option the arguments give wrongly, in command-line order, in words: a value
// option given again, or without its value (last on the line, or "--period="), or a flag given
// one ("--quiet=no"). An option's value is the argument after it, as the parser takes it, whatever
// it looks like; nothing after "--" is an option. None when they are all given right.
std::optional<std::string> misgiven_option(const std::vector<std::string> &arguments,
                                           const std::vector<option_form> &known);

} // namespace monitor
