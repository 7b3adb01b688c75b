/*
 * Wraps text at spaces to a width counted in characters. fit_lines takes the text line by line,
 * and append_fitted cuts each one where break_at says, starting every continuation with the indent
 * that hanging_indent worked out once from the uncut line.
 */
#include "fitted_text.hpp"

#include <algorithm>

namespace monitor {

namespace {

// UTF-8 bytes after a character's first have the form 10xxxxxx.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t leading_spaces(const std::string &line) {
  const size_t text = line.find_first_not_of(' ');
  return text == std::string::npos ? line.size() : text;
}

// For "  --json  Print" at width 80 the text starts at column 10, so the indent is 10. The cap of
// half the width leaves room for words.
size_t hanging_indent(const std::string &line, size_t width) {
  const size_t own = leading_spaces(line);
  const size_t gap = line.find("  ", own);
  if (gap != std::string::npos) {
    const size_t description = line.find_first_not_of(' ', gap);
    if (description != std::string::npos && columns(line.substr(0, description)) <= width / 2) {
      return columns(line.substr(0, description));
    }
  }
  return std::min(own + 2, width / 2);
}

// Where to break a line that is too long: at the last space past its indent whose text before it
// fits, else at the first space past the indent (a word too long for the room), else nowhere.
size_t break_at(const std::string &line, size_t width) {
  size_t fitting = std::string::npos;
  size_t column = leading_spaces(line);
  for (size_t i = column; i < line.size(); ++i) {
    // The scan starts at a character that is not a space, so i - 1 is never read at 0.
    if (line[i] == ' ' && line[i - 1] != ' ') {
      if (column > width) {
        return fitting != std::string::npos ? fitting : i;
      }
      fitting = i;
    }
    column += continues_character(line[i]) ? 0 : 1;
  }
  return column > width ? fitting : std::string::npos;
}

void append_fitted(std::string &out, std::string line, size_t width) {
  const std::string indent(hanging_indent(line, width), ' ');
  // Each break falls after a word past the indent, so every pass uses up at least one word and the
  // loop ends.
  for (size_t at; columns(line) > width && (at = break_at(line, width)) != std::string::npos;) {
    out.append(line, 0, at).append("\n");
    const size_t rest = line.find_first_not_of(' ', at);
    line = rest == std::string::npos ? std::string() : indent + line.substr(rest);
  }
  out.append(line);
}

} // namespace

size_t columns(const std::string &text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !continues_character(c); }));
}

std::string fit_lines(const std::string &text, size_t width) {
  std::string out;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    append_fitted(out, text.substr(begin, end - begin), width);
    // A newline is added back only where the text had one.
    if (end < text.size()) {
      out += '\n';
    }
    begin = end + 1;
  }
  return out;
}

} // namespace monitor
