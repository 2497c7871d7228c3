/*
 * Helpers that read members out of a spec's written JSON form without throwing. A lookup on a
 * non-table, a missing key or a value of the wrong type reads as nothing, or as a shared empty
 * array or table, so checks never test presence and type themselves.
 */
#include "spec_model/validate/findings.h"

namespace mvd::spec {
namespace {

// A function-local static, so the reference returned by array_member outlives the call.
const base::Json& empty_array() {
  static const base::Json value = base::Json::array();
  return value;
}

const base::Json& empty_table() {
  static const base::Json value = base::Json::object();
  return value;
}

}  // namespace

const base::Json* member(const base::Json& table, std::string_view key) {
  if (!table.is_object()) return nullptr;
  auto it = table.find(key);
  return it == table.end() ? nullptr : &*it;
}

// The view points into the JSON value's own string, so it is valid only while that value lives.
std::optional<std::string_view> text_member(const base::Json& table, std::string_view key) {
  const auto* value = member(table, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

std::optional<std::uint64_t> count_member(const base::Json& table, std::string_view key) {
  const auto* value = member(table, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  // Integers above the signed 64-bit range are stored only as unsigned, so that case is read
  // first. A negative signed value gives nothing rather than wrapping.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto n = value->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::string_view text_or_empty(const base::Json& table, std::string_view key) {
  return text_member(table, key).value_or(std::string_view{});
}

const base::Json& array_member(const base::Json& table, std::string_view key) {
  const auto* value = member(table, key);
  return value && value->is_array() ? *value : empty_array();
}

const base::Json& table_member(const base::Json& table, std::string_view key) {
  const auto* value = member(table, key);
  return value && value->is_object() ? *value : empty_table();
}

}  // namespace mvd::spec
