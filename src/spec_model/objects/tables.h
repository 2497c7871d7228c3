#pragma once
// Table shapes shared by the spec records, and the key test of the hand-read bodies.

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace mvd::spec {

// Tables keep their entries in ascending byte order of the keys, as JSON objects do.
using StringTable = std::map<std::string, std::string>;
using JsonTable = std::map<std::string, base::Json>;

// The value must be a JSON object whose keys all lie in `allowed`: "expected a table",
// or "unknown field "<key>"" naming the first stray key in byte order.
base::Result<void> check_allowed_keys(const base::Json& value, std::span<const std::string_view> allowed);
inline base::Result<void> check_allowed_keys(const base::Json& value,
                                             std::initializer_list<std::string_view> allowed) {
  return check_allowed_keys(value, std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

// The value under `key` of a JSON object, or nothing.
const base::Json* find_key(const base::Json& table, std::string_view key);

// A table of JSON values as a JSON object, and back.
base::Json json_table_to_json(const JsonTable& table);
JsonTable json_table_from_object(const base::Json& object);

}  // namespace mvd::spec
