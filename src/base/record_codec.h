#pragma once
// Codecs: how one kind of field value is read from a Source and written to a Sink.
// Codec<T> exists for strings, booleans, integers (each width with its own range and
// expected text "u16", "u32", "i64", …), f64, lists (std::vector), tables keyed by text
// (std::map<std::string, T>), optional values (std::optional: null or absent is none),
// any JSON value (Json), records (record.h) and enumerations (record_enum.h).
//
// A type of another module gets a codec by specialising Codec in this namespace:
//
//   template <> struct mvd::base::Codec<core::Thing> {
//     static std::string expected() { return "a string"; }
//     static Result<core::Thing> read(Source& source);
//     static void write(Sink& sink, const core::Thing& value);
//   };
//
// or a single field can name its own codec: field<ThingAsText>("thing", &R::thing).

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/json_sink.h"
#include "base/json_source.h"
#include "base/record_messages.h"

namespace mvd::base {

template <class T>
struct Codec;

template <class T>
concept HasCodec = requires(Source& source, Sink& sink, const T& value) {
  { Codec<T>::expected() } -> std::convertible_to<std::string>;
  { Codec<T>::read(source) } -> std::same_as<Result<T>>;
  Codec<T>::write(sink, value);
};

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static Result<std::string> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::string) return invalid_type_here(source, expected());
    MVD_TRY_LET(scalar, source.take_scalar());
    return std::move(scalar.string);
  }
  static void write(Sink& sink, const std::string& value) { sink.string(value); }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::boolean) return invalid_type_here(source, expected());
    MVD_TRY_LET(scalar, source.take_scalar());
    return scalar.boolean;
  }
  static void write(Sink& sink, bool value) { sink.boolean(value); }
};

// Integers: a float is of the wrong kind even when it is whole; an integer outside the
// type's range is an invalid value.
template <class T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
  static std::string expected() {
    return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
  }
  static Result<T> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::negative && kind != JsonKind::non_negative) {
      return invalid_type_here(source, expected());
    }
    MVD_TRY_LET(scalar, source.take_scalar());
    if (kind == JsonKind::non_negative) {
      if (scalar.non_negative > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return source.error(invalid_value(describe(scalar), expected()));
      }
      return static_cast<T>(scalar.non_negative);
    }
    if constexpr (std::is_signed_v<T>) {
      if (scalar.negative >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return static_cast<T>(scalar.negative);
      }
    }
    return source.error(invalid_value(describe(scalar), expected()));
  }
  static void write(Sink& sink, T value) {
    if constexpr (std::is_signed_v<T>) {
      sink.integer(value);
    } else {
      sink.unsigned_integer(value);
    }
  }
};

// Any number; an integer is taken as the nearest float.
template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Result<double> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::floating && kind != JsonKind::negative &&
        kind != JsonKind::non_negative) {
      return invalid_type_here(source, expected());
    }
    MVD_TRY_LET(scalar, source.take_scalar());
    if (kind == JsonKind::negative) return static_cast<double>(scalar.negative);
    if (kind == JsonKind::non_negative) return static_cast<double>(scalar.non_negative);
    return scalar.floating;
  }
  static void write(Sink& sink, double value) { sink.floating(value); }
};

// Any JSON value, kept unchanged.
template <>
struct Codec<Json> {
  static std::string expected() { return "any value"; }
  static Result<Json> read(Source& source) { return source.take_value(); }
  static void write(Sink& sink, const Json& value) { sink.value(value); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return Codec<T>::expected(); }
  static Result<std::optional<T>> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind == JsonKind::null) {
      MVD_TRY(source.take_scalar());
      return std::optional<T>();
    }
    MVD_TRY_LET(value, Codec<T>::read(source));
    return std::optional<T>(std::move(value));
  }
  static void write(Sink& sink, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(sink, *value);
    } else {
      sink.null();
    }
  }
};

// A list: an array read element by element, in order.
template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::array) return invalid_type_here(source, expected());
    MVD_TRY(source.begin_array());
    std::vector<T> out;
    while (true) {
      MVD_TRY_LET(more, source.next_element());
      if (!more) break;
      MVD_TRY_LET(element, Codec<T>::read(source));
      out.push_back(std::move(element));
    }
    MVD_TRY(source.end_array());
    return out;
  }
  static void write(Sink& sink, const std::vector<T>& value) {
    sink.begin_array();
    for (const auto& element : value) Codec<T>::write(sink, element);
    sink.end_array();
  }
};

// A table keyed by text, in ascending byte order of its keys. A key given twice in text
// keeps its last value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::string expected() { return "a map"; }
  static Result<std::map<std::string, T>> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::object) return invalid_type_here(source, expected());
    MVD_TRY(source.begin_object());
    std::map<std::string, T> out;
    while (true) {
      MVD_TRY_LET(key, source.next_key());
      if (!key) break;
      MVD_TRY_LET(value, Codec<T>::read(source));
      out.insert_or_assign(std::move(*key), std::move(value));
    }
    MVD_TRY(source.end_object());
    return out;
  }
  static void write(Sink& sink, const std::map<std::string, T>& value) {
    sink.begin_object();
    for (const auto& [key, element] : value) {
      sink.key(key);
      Codec<T>::write(sink, element);
    }
    sink.end_object();
  }
};

}  // namespace mvd::base
