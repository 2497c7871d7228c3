#include "base/toml_report.h"

#include <algorithm>

namespace mvd::base {

namespace {

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t characters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

std::string_view source_line(std::string_view source, size_t line) {
  size_t start = 0;
  for (size_t n = 1; n < line; ++n) {
    size_t newline = source.find('\n', start);
    if (newline == std::string_view::npos) return {};
    start = newline + 1;
  }
  std::string_view rest = source.substr(start);
  std::string_view text = rest.substr(0, rest.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// The blanks that bring the carets under `column` (counted in characters from 1): a tab
// in the source stays a tab, so that a terminal lines both up alike.
std::string caret_indent(std::string_view text, size_t column) {
  std::string out;
  size_t chars = 0;
  for (char c : text) {
    if (!starts_character(c)) continue;
    if (++chars >= column) break;
    out += c == '\t' ? '\t' : ' ';
  }
  if (chars + 1 < column) out.append(column - 1 - chars, ' ');
  return out;
}

}  // namespace

std::string render_toml_report(std::string_view source, TomlSpan span, std::string_view message) {
  const std::string number = std::to_string(span.line);
  const std::string gutter(number.size(), ' ');
  const std::string_view text = source_line(source, span.line);
  const size_t line_chars = characters(text);
  // Carets stay on the line, but may point one past its end (a fault at the line's end).
  size_t carets = span.length == 0 ? 1 : span.length;
  if (span.column <= line_chars) carets = std::min(carets, line_chars - span.column + 1);
  else carets = 1;

  std::string out = "TOML parse error at line " + number + ", column " + std::to_string(span.column) + "\n";
  out += gutter + " |\n";
  out += number + " | " + std::string(text) + "\n";
  out += gutter + " | " + caret_indent(text, span.column) + std::string(carets, '^') + "\n";
  out += message;
  return out;
}

}  // namespace mvd::base
