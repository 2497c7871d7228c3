#pragma once
// A reader of TOML text that keeps what a value-only parser throws away: the white space
// and comments in front of every key and header, after every value on its line, and at
// the end of the document. It also refuses the forms that the value parser accepts beyond
// TOML 1.1.0 (hexadecimal floats; bare keys with characters other than ASCII letters,
// digits, '-' and '_').

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "spec_model/toml/comments.h"

namespace mvd::spec {

enum class LayoutItem {
  KeyValue,      // a key-value line; `after` holds the rest of its line
  Table,         // a [table] header
  TableElement,  // an [[array]] element header; the path ends with its position
};

struct LayoutEntry {
  LayoutItem item;
  CommentPath path;        // keys from the root, positions of array-of-tables elements included
  std::string_view before;  // the layout text in front of the key or header
  std::string_view after;   // key-value lines only: the text after the value up to its line end
};

struct TomlLayout {
  // In document order; only the entries with comment text around them, since nothing
  // else of the layout is ever asked for.
  std::vector<LayoutEntry> entries;
  std::string_view trailing;         // the layout text after the last entry
};

struct LayoutError {
  std::string message;
  std::size_t offset = 0;  // byte offset where the problem starts
  bool beyond_toml_1_1 = false;  // a form the value parser accepts but TOML 1.1.0 does not
};

// The first character other than ASCII outside strings and comments. TOML 1.1.0 allows
// none there, and the value parser must not meet one: its white-space test on such a
// character is undefined behaviour. Runs before the value parser; never fails itself.
std::optional<LayoutError> find_non_ascii_outside_strings(std::string_view text);

// The layout of `text`; views point into `text`.
std::variant<TomlLayout, LayoutError> read_toml_layout(std::string_view text);

}  // namespace mvd::spec
