/*
 * Implements the key checks and table conversions that the hand-read spec parsers use.
 * check_allowed_keys and find_key both treat a non-object value specially, and the two converters
 * copy a JsonTable to a JSON object, or back, one entry at a time.
 */
#include "spec_model/objects/tables.h"

#include <algorithm>

#include "base/text.h"

namespace mvd::spec {

base::Result<void> check_allowed_keys(const base::Json& value,
                                      std::span<const std::string_view> allowed) {
  if (!value.is_object()) return base::fail("expected a table");
  // Each key is found by a linear search of `allowed`. The loop returns on the first stray key, so
  // any later stray keys go unreported.
  for (const auto& [key, _] : value.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return base::fail("unknown field " + base::quoted(key));
  }
  return base::ok();
}

const base::Json* find_key(const base::Json& table, std::string_view key) {
  // A scalar or an array gives nullptr, the same answer as a missing key, not an error.
  if (!table.is_object()) return nullptr;
  auto it = table.find(key);
  return it == table.end() ? nullptr : &*it;
}

base::Json json_table_to_json(const JsonTable& table) {
  auto out = base::Json::object();
  for (const auto& [key, value] : table) out[key] = value;
  return out;
}

JsonTable json_table_from_object(const base::Json& object) {
  JsonTable table;
  for (const auto& [key, value] : object.items()) table.emplace(key, value);
  return table;
}

}  // namespace mvd::spec
