#pragma once
// The report of a fault in a TOML document: where it is, the line it is on with carets
// under the offending span, and what is wrong.

#include <cstddef>
#include <string>
#include <string_view>

namespace mvd::base {

// A span on one line of the source; line and columns count from 1, columns in characters.
struct TomlSpan {
  size_t line = 1;
  size_t column = 1;
  size_t length = 1;  // characters under carets; at least one caret is drawn
};

// "TOML parse error at line {}, column {}", the gutter, the source line, the carets and
// the message, lines separated by line feeds, without a final line feed.
std::string render_toml_report(std::string_view source, TomlSpan span, std::string_view message);

}  // namespace mvd::base
