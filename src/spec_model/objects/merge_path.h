#pragma once
// Key paths of an instance's merge directives, read from and written as TOML dotted keys.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::spec {

using KeyPath = std::vector<std::string>;

// Splits a dotted key path into its segments; a segment may be double-quoted, with
// backslash escapes inside the quotes.
base::Result<KeyPath> parse_merge_path(std::string_view path);

// The path as TOML dotted keys, each segment written as the canonical text writes a key.
std::string toml_key_path(const KeyPath& path);

}  // namespace mvd::spec
