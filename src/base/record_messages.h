#pragma once
// The fixed texts of record reading faults and the way they name what was found.

#include <span>
#include <string>
#include <string_view>

#include "base/json_source.h"

namespace mvd::base {

// The value found, as the faults name it: "boolean `true`", "integer `-1`",
// "floating point `2.0`" (shortest round trip, never an exponent, ".0" when whole),
// "string \"x\"" (quoted form), "null", "sequence", "map".
std::string describe(const JsonScalar& scalar);
std::string describe(const Json& value);
// Describes the value at the cursor; a scalar is consumed doing so.
Result<std::string> describe_next(Source& source);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string key_list(std::span<const std::string_view> keys);

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// The invalid-type fault for the value at the cursor, which is consumed when a scalar.
Error invalid_type_here(Source& source, std::string_view expected);

}  // namespace mvd::base
