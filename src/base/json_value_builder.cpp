/*
 * Assembles a Json from Sink calls using two stacks: open_ holds containers still being filled and
 * keys_ holds keys awaiting their values. put attaches each finished value to the innermost
 * container, or makes it the result when none is open.
 */
#include <cmath>

#include "base/json_sink.h"

namespace mvd::base {

// In an object the value pairs with the last key given, so key must come before each member value;
// a repeated key overwrites the earlier value.
void JsonValueBuilder::put(Json value) {
  if (open_.empty()) {
    result_ = std::move(value);
  } else if (open_.back().is_array()) {
    open_.back().push_back(std::move(value));
  } else {
    open_.back()[keys_.back()] = std::move(value);
    keys_.pop_back();
  }
}

void JsonValueBuilder::begin_object() { open_.push_back(Json::object()); }
void JsonValueBuilder::key(std::string_view key) { keys_.emplace_back(key); }
void JsonValueBuilder::begin_array() { open_.push_back(Json::array()); }

void JsonValueBuilder::end_object() {
  Json done = std::move(open_.back());
  open_.pop_back();
  put(std::move(done));
}

// Closing either kind of container only pops the top of open_ and attaches it, so one body serves
// both.
void JsonValueBuilder::end_array() { end_object(); }

void JsonValueBuilder::null() { put(Json(nullptr)); }
void JsonValueBuilder::boolean(bool value) { put(Json(value)); }
void JsonValueBuilder::integer(std::int64_t value) { put(Json(value)); }
void JsonValueBuilder::unsigned_integer(std::uint64_t value) { put(Json(value)); }
void JsonValueBuilder::floating(double value) {
  put(std::isfinite(value) ? Json(value) : Json(nullptr));
}
void JsonValueBuilder::string(std::string_view value) { put(Json(std::string(value))); }
void JsonValueBuilder::value(const Json& value) { put(value); }

}  // namespace mvd::base
