#pragma once
// The shape of the typed DevTools protocol. A command is a record of its parameters
// with its method name beside it and, when anything reads its answer, the record of
// its reply as `Reply`; a command without parameters is sent with `{}`. An event is a
// record of its parameters with its method name. Each domain has a header of its own
// (target.h, page.h, …) holding the commands and events the program uses:
//
//   struct CloseTarget {
//     static constexpr std::string_view method = "Target.closeTarget";
//     std::string target_id;
//     static constexpr auto record() {
//       return base::record("CloseTarget", base::field("targetId", &CloseTarget::target_id));
//     }
//   };
//
// Parameters are written by their record, members in byte order as every JSON value the
// program sends. Replies and events are read forgivingly (`loose` fields): a member
// that is absent, or of a kind other than the one declared, keeps its default, since
// a browser that leaves something out must not fail a command that succeeded; what an
// empty id or an absent frame means is for the caller to decide.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/json_value_reader.h"
#include "base/record.h"
#include "browser/cdp/protocol/taking_reader.h"

namespace mvd::browser::cdp {

template <class C>
concept Message = requires {
  { C::method } -> std::convertible_to<std::string_view>;
};

// The reply of a command whose answer nothing reads.
struct Empty {};

template <class C>
struct ReplyOf {
  using type = Empty;
};
template <class C>
  requires requires { typename C::Reply; }
struct ReplyOf<C> {
  using type = typename C::Reply;
};
// What a command's reply is read as.
template <class C>
using ReplyFor = typename ReplyOf<C>::type;

template <class T>
inline constexpr bool is_list_v = false;
template <class T>
inline constexpr bool is_list_v<std::vector<T>> = true;

// Reads a value of the declared kind, and leaves anything else at the type's default: an
// optional is empty for null too, a list keeps the elements it could read, a record is
// read from an object only.
template <class T>
struct Loose {
  static std::string expected() { return base::Codec<T>::expected(); }

  static base::Result<T> read(base::Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if constexpr (base::is_optional_v<T>) {
      using Inner = typename T::value_type;
      if (kind == base::JsonKind::null || !fits<Inner>(kind)) return skipped(source);
      MVD_TRY_LET(inner, Loose<Inner>::read(source));
      return T(std::move(inner));
    } else {
      if (!fits<T>(kind)) return skipped(source);
      if constexpr (is_list_v<T>) {
        using Element = typename T::value_type;
        MVD_TRY(source.begin_array());
        T out;
        while (true) {
          MVD_TRY_LET(more, source.next_element());
          if (!more) break;
          MVD_TRY_LET(element, Loose<Element>::read(source));
          out.push_back(std::move(element));
        }
        MVD_TRY(source.end_array());
        return out;
      } else if constexpr (base::Recordlike<T>) {
        return T::record().read(source);
      } else {
        // A scalar: one out of range (an integer too large) is left at its default too.
        auto value = base::Codec<T>::read(source);
        if (!value) return T{};
        return value;
      }
    }
  }

  static void write(base::Sink& sink, const T& value) { base::Codec<T>::write(sink, value); }

 private:
  template <class U>
  static constexpr bool fits(base::JsonKind kind) {
    using base::JsonKind;
    if constexpr (std::is_same_v<U, base::Json>) {
      return true;
    } else if constexpr (std::is_same_v<U, std::string>) {
      return kind == JsonKind::string;
    } else if constexpr (std::is_same_v<U, bool>) {
      return kind == JsonKind::boolean;
    } else if constexpr (std::is_floating_point_v<U>) {
      return kind == JsonKind::floating || kind == JsonKind::negative || kind == JsonKind::non_negative;
    } else if constexpr (std::is_integral_v<U>) {
      return kind == JsonKind::negative || kind == JsonKind::non_negative;
    } else if constexpr (is_list_v<U>) {
      return kind == JsonKind::array;
    } else {
      static_assert(base::Recordlike<U>, "a loose member is a scalar, a JSON value, a list or a record");
      return kind == JsonKind::object;
    }
  }

  static base::Result<T> skipped(base::Source& source) {
    MVD_TRY(source.skip());
    return T{};
  }
};

// A member of a reply or event, read loosely and never required.
template <class R, class M>
constexpr auto loose(std::string_view key, M R::*member) {
  return base::field<Loose<M>>(key, member).defaulted();
}

// A member that counts by being there: any value, null included, is kept; absent, it is
// empty. For members whose mere presence tells something (an exception was thrown, the
// frame has a parent).
struct Presence {
  static std::string expected() { return "any value"; }
  static base::Result<std::optional<base::Json>> read(base::Source& source) {
    MVD_TRY_LET(value, source.take_value());
    return std::optional<base::Json>(std::move(value));
  }
  static void write(base::Sink& sink, const std::optional<base::Json>& value) {
    if (value) {
      sink.value(*value);
    } else {
      sink.null();
    }
  }
};

template <class R>
constexpr auto present(std::string_view key, std::optional<base::Json> R::*member) {
  return base::field<Presence>(key, member).defaulted();
}

// The params of a command as they are sent.
template <Message C>
base::Json params_of(const C& command) {
  if constexpr (base::Recordlike<C>) {
    return base::to_json(command);
  } else {
    (void)command;
    return base::Json::object();
  }
}

// Reads a reply's "result", or an event's params, taking what it keeps out of `value`
// (large answers are moved, not copied). Never fails: what does not fit keeps its default.
template <class R>
R take_loosely(base::Json& value) {
  if constexpr (!base::Recordlike<R>) {
    (void)value;
    return R{};
  } else {
    TakingReader reader(value);
    auto read = Loose<R>::read(reader);
    return read ? std::move(*read) : R{};
  }
}

// The same, leaving `value` as it was.
template <class R>
R read_loosely(const base::Json& value) {
  if constexpr (!base::Recordlike<R>) {
    (void)value;
    return R{};
  } else {
    base::JsonValueReader reader(value);
    auto read = Loose<R>::read(reader);
    return read ? std::move(*read) : R{};
  }
}

// The params of an event of type E, taken out of the event, or read from a copy.
template <Message E>
E take_event(base::Json& params) {
  return take_loosely<E>(params);
}
template <Message E>
E read_event(const base::Json& params) {
  return read_loosely<E>(params);
}

}  // namespace mvd::browser::cdp
