#pragma once
// Typed records: a record is declared once, and reading it from a JSON value or from
// JSON text, and writing it to either, follow from that declaration with the exact
// fault texts. Example:
//
//   struct Viewport {
//     std::uint32_t width = 0;
//     std::uint32_t height = 0;
//     bool shown = true;
//     std::optional<std::string> title;
//     std::vector<std::string> tags;
//
//     static constexpr auto record() {
//       using base::field;
//       return base::record("Viewport",                        // "struct Viewport"
//                           field("width", &Viewport::width),  // required
//                           field("height", &Viewport::height),
//                           field("shown", &Viewport::shown).defaulted(),  // keeps `true`
//                           field("title", &Viewport::title),  // optional: absent or null
//                           field("tags", &Viewport::tags).defaulted().skip_empty())
//           .deny_unknown_keys();                              // else unknown keys are skipped
//     }
//   };
//
//   base::from_json<Viewport>(value);      // "height: invalid type: string \"x\", expected u32"
//   base::from_json_text<Viewport>(text);  // "missing field `width` at line 1 column 2"
//   base::to_json(viewport);               // a Json object, keys in byte order
//   base::to_json_text(viewport, base::JsonStyle::pretty);  // keys in declaration order
//
// A record is read from an object (members matched to keys exactly; of several faults
// the first member in visiting order decides; then the first missing required field in
// declaration order) or from an array of its fields in declaration order (fields after
// the last element keep their defaults; a missing required one is "invalid length {its
// position}, expected struct Viewport with 5 elements").
//
// Field modifiers: defaulted() (absent keeps the member's initial value),
// required_in_array() (the array form must not end before the field), and the write
// rules skip_empty(), skip_false(), skip_default(), null_if_absent() (an optional field
// is otherwise left out when it has no value). Value types come from record_codec.h and
// record_enum.h; field<C>(key, member) names a codec C for one field.

#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_value_reader.h"
#include "base/json_writer.h"
#include "base/record_codec.h"
#include "base/record_enum.h"

namespace mvd::base {

// When a field is written.
enum class WriteRule {
  always,        // an optional without a value is written as null
  skip_absent,   // optional: left out without a value
  skip_empty,    // list or table: left out when empty
  skip_false,    // boolean: written only when true
  skip_default,  // left out when equal to the value of a default-constructed record
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Whether values can be compared, looking inside containers, whose operator== exists
// whether or not their elements have one.
template <class T>
inline constexpr bool comparable_v = std::equality_comparable<T>;
template <class T>
inline constexpr bool comparable_v<std::vector<T>> = comparable_v<T>;
template <class T>
inline constexpr bool comparable_v<std::optional<T>> = comparable_v<T>;
template <class K, class T>
inline constexpr bool comparable_v<std::map<K, T>> = comparable_v<T>;

template <class R, class M, class C>
struct Field {
  using record_type = R;
  using member_type = M;
  using codec = C;

  std::string_view key;
  M R::*member;
  bool required;
  WriteRule rule;
  // In the array form a field that is not required may still have to be given (as null
  // for an optional one) when the array does not end before it.
  bool required_in_arrays = false;

  constexpr Field defaulted() const { return with(false, rule); }
  // The array form must reach this field even though the object form may leave it out.
  constexpr Field required_in_array() const {
    Field copy = *this;
    copy.required_in_arrays = true;
    return copy;
  }
  constexpr Field skip_empty() const { return with(required, WriteRule::skip_empty); }
  constexpr Field skip_false() const { return with(required, WriteRule::skip_false); }
  constexpr Field skip_default() const { return with(required, WriteRule::skip_default); }
  constexpr Field null_if_absent() const { return with(required, WriteRule::always); }

 private:
  constexpr Field with(bool is_required, WriteRule write_rule) const {
    Field copy = *this;
    copy.required = is_required;
    copy.rule = write_rule;
    return copy;
  }
};

// A field of record R held in `member`. Optional members are not required and are left
// out when absent; every other field is required and always written.
template <class C = void, class R, class M>
constexpr auto field(std::string_view key, M R::*member) {
  using Used = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  constexpr bool optional = is_optional_v<M>;
  return Field<R, M, Used>{key, member, !optional,
                           optional ? WriteRule::skip_absent : WriteRule::always};
}

template <class R, class... F>
class Record {
 public:
  static constexpr std::size_t kSize = sizeof...(F);

  constexpr Record(std::string_view name, std::tuple<F...> fields)
      : name_(name), fields_(std::move(fields)) {}

  // Keys outside the declaration fail with "unknown field `{}`, expected {}" instead of
  // being skipped.
  constexpr Record deny_unknown_keys() const {
    Record copy = *this;
    copy.deny_unknown_ = true;
    return copy;
  }

  std::string_view name() const { return name_; }
  std::array<std::string_view, kSize> keys() const {
    return std::apply([](const auto&... f) { return std::array<std::string_view, kSize>{f.key...}; },
                      fields_);
  }
  // "struct Journey"
  std::string expected() const { return fmt::format("struct {}", name_); }
  // "struct Journey with 8 elements"
  std::string array_text() const {
    return fmt::format("struct {} with {} element{}", name_, kSize, kSize == 1 ? "" : "s");
  }

  Result<R> read(Source& source) const {
    MVD_TRY_LET(kind, source.peek());
    if (kind == JsonKind::object) return read_table(source);
    if (kind == JsonKind::array) return read_array(source);
    return invalid_type_here(source, expected());
  }

  void write(Sink& sink, const R& value) const {
    sink.begin_object();
    std::apply([&](const auto&... f) { (write_field(f, sink, value), ...); }, fields_);
    sink.end_object();
  }

 private:
  std::array<bool, kSize> required_flags() const {
    return std::apply([](const auto&... f) { return std::array<bool, kSize>{f.required...}; },
                      fields_);
  }
  std::array<bool, kSize> required_in_array_flags() const {
    return std::apply(
        [](const auto&... f) {
          return std::array<bool, kSize>{(f.required || f.required_in_arrays)...};
        },
        fields_);
  }

  Result<R> read_table(Source& source) const {
    MVD_TRY(source.begin_object());
    R out{};
    const auto names = keys();
    const auto required = required_flags();
    std::array<bool, kSize> seen{};
    while (true) {
      MVD_TRY_LET(key, source.next_key());
      if (!key) break;
      std::size_t index = 0;
      while (index < kSize && names[index] != *key) ++index;
      if (index == kSize) {
        if (deny_unknown_) return source.error(unknown_field(*key, names));
        MVD_TRY(source.skip());
        continue;
      }
      if (seen[index]) return source.error(duplicate_field(names[index]));
      seen[index] = true;
      MVD_TRY(read_field_at(index, source, out, std::index_sequence_for<F...>{}));
    }
    for (std::size_t i = 0; i < kSize; ++i) {
      if (required[i] && !seen[i]) return source.error(missing_field(names[i]));
    }
    MVD_TRY(source.end_object());
    return out;
  }

  Result<R> read_array(Source& source) const {
    MVD_TRY(source.begin_array());
    R out{};
    const auto required = required_in_array_flags();
    for (std::size_t i = 0; i < kSize; ++i) {
      MVD_TRY_LET(more, source.next_element());
      if (!more) {
        for (std::size_t j = i; j < kSize; ++j) {
          if (required[j]) return source.error(invalid_length(j, array_text()));
        }
        MVD_TRY(source.end_array());
        return out;
      }
      MVD_TRY(read_field_at(i, source, out, std::index_sequence_for<F...>{}));
    }
    MVD_TRY_LET(more, source.next_element());
    if (more) return source.too_many_elements();
    MVD_TRY(source.end_array());
    return out;
  }

  template <std::size_t... I>
  Result<void> read_field_at(std::size_t index, Source& source, R& out,
                             std::index_sequence<I...>) const {
    Result<void> result;
    (void)((index == I ? (result = read_field(std::get<I>(fields_), source, out), true) : false) ||
           ...);
    return result;
  }

  template <class Fd>
  static Result<void> read_field(const Fd& f, Source& source, R& out) {
    MVD_TRY_LET(value, Fd::codec::read(source));
    out.*(f.member) = std::move(value);
    return ok();
  }

  template <class Fd>
  static void write_field(const Fd& f, Sink& sink, const R& record) {
    using M = typename Fd::member_type;
    const M& value = record.*(f.member);
    switch (f.rule) {
      case WriteRule::always:
        break;
      case WriteRule::skip_absent:
        if constexpr (is_optional_v<M>) {
          if (!value) return;
        }
        break;
      case WriteRule::skip_empty:
        if constexpr (requires { value.empty(); }) {
          if (value.empty()) return;
        }
        break;
      case WriteRule::skip_false:
        if constexpr (std::is_same_v<M, bool>) {
          if (!value) return;
        }
        break;
      case WriteRule::skip_default:
        if constexpr (comparable_v<M>) {
          if (value == R{}.*(f.member)) return;
        }
        break;
    }
    sink.key(f.key);
    Fd::codec::write(sink, value);
  }

  std::string_view name_;
  std::tuple<F...> fields_;
  bool deny_unknown_ = false;
};

// A record named `name` ("struct {name}" in messages) with its fields in declaration
// order.
template <class F0, class... F>
constexpr auto record(std::string_view name, F0 first, F... rest) {
  using R = typename F0::record_type;
  return Record<R, F0, F...>(name, std::tuple<F0, F...>(first, rest...));
}

template <class T>
concept Recordlike = requires { T::record(); };

template <Recordlike T>
struct Codec<T> {
  static std::string expected() { return T::record().expected(); }
  static Result<T> read(Source& source) { return T::record().read(source); }
  static void write(Sink& sink, const T& value) { T::record().write(sink, value); }
};

// Reads a T from a JSON value; a fault is "{path}: {message}", or the message alone when
// it concerns the value itself.
template <class T>
Result<T> from_json(const Json& value) {
  JsonValueReader reader(value);
  return Codec<T>::read(reader);
}

// The same with the message alone, for values whose faults name no place.
template <class T>
Result<T> from_json_without_path(const Json& value) {
  JsonValueReader reader(value, false);
  return Codec<T>::read(reader);
}

// Reads a T from JSON text holding one value and nothing else but white space; a fault is
// "{message} at line {} column {}".
template <class T>
Result<T> from_json_text(std::string_view text) {
  JsonReader reader(text);
  auto value = Codec<T>::read(reader);
  if (!value) return value;
  MVD_TRY(reader.finish());
  return value;
}

template <class T>
Json to_json(const T& value) {
  JsonValueBuilder builder;
  Codec<T>::write(builder, value);
  return builder.take();
}

template <class T>
std::string to_json_text(const T& value, JsonStyle style = JsonStyle::compact) {
  JsonWriter writer(style);
  Codec<T>::write(writer, value);
  return writer.take();
}

}  // namespace mvd::base
