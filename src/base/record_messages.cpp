/*
 * Builds the texts of record-reading faults. describe gives the words a fault uses for what was
 * found, for a JsonScalar or a Json value; describe_next and invalid_type_here do the same for the
 * value under a Source cursor, taking a scalar off it but leaving a sequence or map in place. The
 * other builders fill fixed templates, and key_list joins the expected names that unknown_field
 * and unknown_variant quote.
 */
#include "base/record_messages.h"

#include <fmt/format.h>

#include "base/number_format.h"
#include "base/text.h"

namespace mvd::base {

std::string describe(const JsonScalar& scalar) {
  switch (scalar.kind) {
    case JsonKind::null: return "null";
    case JsonKind::boolean: return fmt::format("boolean `{}`", scalar.boolean);
    case JsonKind::negative: return fmt::format("integer `{}`", scalar.negative);
    case JsonKind::non_negative: return fmt::format("integer `{}`", scalar.non_negative);
    case JsonKind::floating: return fmt::format("floating point `{}`", format_double_with_point(scalar.floating));
    case JsonKind::string: return "string " + base::quoted(scalar.string);
    case JsonKind::array: return "sequence";
    case JsonKind::object: return "map";
  }
  // Reached only when kind holds a value outside the listed enumerators; it then reads as null.
  return "null";
}

// Scalars are copied into a JsonScalar so that both overloads share one wording; sequences and
// maps return at once, since their contents are never shown.
std::string describe(const Json& value) {
  JsonScalar scalar;
  switch (value.type()) {
    case Json::value_t::boolean:
      scalar.kind = JsonKind::boolean;
      scalar.boolean = value.get<bool>();
      break;
    case Json::value_t::number_integer:
      // A signed integer is split by sign, so a 5 stored as number_integer reads "integer `5`"
      // through the non_negative field, exactly as an unsigned 5 does.
      if (value.get<std::int64_t>() < 0) {
        scalar.kind = JsonKind::negative;
        scalar.negative = value.get<std::int64_t>();
      } else {
        scalar.kind = JsonKind::non_negative;
        scalar.non_negative = static_cast<std::uint64_t>(value.get<std::int64_t>());
      }
      break;
    case Json::value_t::number_unsigned:
      scalar.kind = JsonKind::non_negative;
      scalar.non_negative = value.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      scalar.kind = JsonKind::floating;
      scalar.floating = value.get<double>();
      break;
    case Json::value_t::string:
      scalar.kind = JsonKind::string;
      scalar.string = value.get<std::string>();
      break;
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: break;
  }
  return describe(scalar);
}

Result<std::string> describe_next(Source& source) {
  MVD_TRY_LET(kind, source.peek());
  // Sequences and maps are only peeked, so the cursor stays on them; a scalar has to be taken to
  // learn its value.
  if (kind == JsonKind::array) return std::string("sequence");
  if (kind == JsonKind::object) return std::string("map");
  MVD_TRY_LET(scalar, source.take_scalar());
  return describe(scalar);
}

// An empty list reads "nothing"; three or more names read "one of `a`, `b`, `c`", with no "or"
// before the last.
std::string key_list(std::span<const std::string_view> keys) {
  if (keys.empty()) return "nothing";
  if (keys.size() == 1) return fmt::format("`{}`", keys[0]);
  if (keys.size() == 2) return fmt::format("`{}` or `{}`", keys[0], keys[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", keys[i]);
  }
  return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  // An empty key list gets its own wording, so it never reads "expected nothing".
  if (keys.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, key_list(keys));
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected {}", name, key_list(names));
}

// When describing the next value fails, that error is returned in place of the invalid-type fault.
Error invalid_type_here(Source& source, std::string_view expected) {
  MVD_TRY_LET(found, describe_next(source));
  return source.error(invalid_type(found, expected));
}

}  // namespace mvd::base
