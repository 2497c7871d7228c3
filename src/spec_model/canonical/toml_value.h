#pragma once
// The one written form of every value and key of a canonical spec text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace mvd::spec {

using KeyOrder = std::span<const std::string_view>;

// A basic (double-quoted) TOML string.
std::string write_quoted_string(std::string_view text);
// A basic string, or a multi-line literal string for a text of several lines that reads
// back exactly in that form.
std::string write_toml_string(std::string_view text);
// The shortest text that reads back as the same double, always with a point or exponent.
std::string write_toml_float(double value);
// A bare key where TOML allows it, else the quoted key.
std::string key_text(std::string_view key);

// The inline written form of a value; arrays and tables stay on one line.
std::string write_canonical_value(const base::Json& value);
// The table's keys: those of `order` that it holds, in that order, then the rest in
// ascending byte order.
std::vector<std::string> ordered_keys(const base::Json& table, std::optional<KeyOrder> order);
// The table on one line with its keys in `ordered_keys` order.
std::string write_inline_table(const base::Json& table, std::optional<KeyOrder> order);
// A reference table: the small tables written in place of a value.
bool is_inline_table(const base::Json& table);

inline constexpr std::string_view kParamRefOrder[] = {"param", "each", "format"};
inline constexpr std::string_view kTargetsRefOrder[] = {"targets", "where", "format"};

}  // namespace mvd::spec
