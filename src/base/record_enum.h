#pragma once
// Enumerations: a closed, ordered list of texts. An enum class with the values 0..n-1
// becomes readable and writable by declaring its texts, in order, beside it:
//
//   enum class Assurance { low, high };
//   constexpr std::array<std::string_view, 2> enum_names(Assurance) { return {"low", "high"}; }
//
// A value is read from a string equal to one text byte for byte, or from a table with
// that text as its only key and null as its value; it is written as its text.

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/record_codec.h"

namespace mvd::base {

template <class E>
concept Enumerated = std::is_enum_v<E> && requires(E value) { enum_names(value); };

template <Enumerated E>
std::string_view enum_name(E value) {
  return enum_names(E{})[static_cast<std::size_t>(value)];
}

template <Enumerated E>
std::optional<E> find_enum(std::string_view text) {
  const auto names = enum_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The value named by `text`, or "unknown variant `{}`, expected {}".
template <Enumerated E>
Result<E> parse_enum(std::string_view text) {
  if (auto found = find_enum<E>(text)) return *found;
  const auto names = enum_names(E{});
  return fail(unknown_variant(text, names));
}

// Reads an enumerated value by the rules above; `find` gives the value named by a text,
// or the unknown-variant fault as its error. Types that are enumerations in all but
// form (a class with named values) read themselves through this too.
template <class E, class Find>
Result<E> read_variant(Source& source, Find find) {
  MVD_TRY_LET(kind, source.peek());
  if (kind == JsonKind::string) {
    MVD_TRY_LET(scalar, source.take_scalar());
    Result<E> found = find(std::string_view(scalar.string));
    if (!found) return source.error(found.error().message);
    return found;
  }
  if (kind != JsonKind::object) return invalid_type_here(source, "string or map");
  MVD_TRY_LET(table, source.take_value());
  if (table.size() != 1) return source.error(invalid_value("map", "map with a single key"));
  const std::string& name = table.begin().key();
  Result<E> found = find(std::string_view(name));
  if (!found) return source.error(found.error().message);
  const Json& content = table.begin().value();
  if (!content.is_null()) {
    source.push_segment(name);
    Error failure = source.error(invalid_type(describe(content), "unit"));
    source.pop_segment();
    return failure;
  }
  return found;
}

template <Enumerated E>
struct Codec<E> {
  static std::string expected() { return "string or map"; }
  static Result<E> read(Source& source) {
    return read_variant<E>(source, [](std::string_view text) { return parse_enum<E>(text); });
  }
  static void write(Sink& sink, E value) { sink.string(enum_name(value)); }
};

}  // namespace mvd::base
