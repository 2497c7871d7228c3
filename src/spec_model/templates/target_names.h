#pragma once
// The name and value shapes of target sets.

#include <string_view>

namespace mvd::spec {

// 1 to 128 bytes, no control character, none of "=", "~", "," and "&".
bool is_valid_extattr_name(std::string_view name);
// 1 to 63 bytes: a lower-case ASCII letter, then lower-case letters, digits or "_".
bool is_column_name(std::string_view name);
// A column name other than key, address and name.
bool is_attribute_name(std::string_view name);
// 1 to 256 bytes without control characters.
bool is_view_name(std::string_view name);
// Dotted-decimal IPv4 (no leading zeros) "/" a prefix length of 0 to 32, "+" allowed.
bool is_ipv4_network(std::string_view text);
// At most 256 bytes without control characters; may be empty.
bool is_extattr_value(std::string_view value);

}  // namespace mvd::spec
