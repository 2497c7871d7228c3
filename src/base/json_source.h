#pragma once
// The cursor that record readers pull JSON values from. Two readers implement it: one
// over JSON text (positions, duplicate keys, nesting limit) and one over a JSON value
// already in memory (paths). Codecs are written once against this interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace mvd::base {

// What the value at the cursor is. Integers keep their sign apart from floats: a
// non-negative integer fits 64 unsigned bits, a negative one 64 signed bits.
enum class JsonKind { null, boolean, negative, non_negative, floating, string, array, object };

inline bool is_scalar(JsonKind kind) { return kind != JsonKind::array && kind != JsonKind::object; }

// A scalar value taken from the cursor; only the member of its kind is meaningful.
struct JsonScalar {
  JsonKind kind = JsonKind::null;
  bool boolean = false;
  std::int64_t negative = 0;
  std::uint64_t non_negative = 0;
  double floating = 0;
  std::string string;
};

class Source {
 public:
  virtual ~Source() = default;

  // The kind of the value at the cursor. Reading text, a scalar is read here already.
  virtual Result<JsonKind> peek() = 0;
  // Consumes the scalar at the cursor.
  virtual Result<JsonScalar> take_scalar() = 0;

  // Enters the array at the cursor; next_element moves to each element in turn (false
  // once the array has run out) and end_array leaves it, skipping what was not read.
  virtual Result<void> begin_array() = 0;
  virtual Result<bool> next_element() = 0;
  virtual Result<void> end_array() = 0;

  // Enters the object at the cursor; next_key gives each member's key in turn (text:
  // document order, repeated keys included; a value: ascending byte order) and leaves
  // the cursor on its value.
  virtual Result<void> begin_object() = 0;
  virtual Result<std::optional<std::string>> next_key() = 0;
  virtual Result<void> end_object() = 0;

  // Consumes the value at the cursor without looking at it.
  virtual Result<void> skip() = 0;
  // Consumes the value at the cursor and hands it over whole.
  virtual Result<Json> take_value() = 0;

  // A failure at the cursor: the message with the place where it arose (the path of
  // the value, or the line and column of the text).
  virtual Error error(std::string_view message) = 0;
  // A record given as an array holds more elements than it has fields; the cursor is
  // on the first element too many.
  virtual Error too_many_elements() = 0;

  // A path segment that is not a member or element of the value, such as the variant
  // name of an enumeration given as a one-key table. Text has no paths and ignores them.
  virtual void push_segment(std::string key) { (void)key; }
  virtual void pop_segment() {}
};

}  // namespace mvd::base
