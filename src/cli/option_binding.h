#pragma once
// How a declared option reaches its field: `option` pairs an option's text with a field of
// its command's record, and `leaf` makes the command that fills that record. The field's
// type gives the option's kind and whether it is required:
//   bool                        a flag, false unless given
//   std::string, Path           required text or path
//   uint32_t, uint64_t          a number; required unless the option has a default
//   std::optional<...> of these  may be left out
//   std::vector<std::string>    a list: the option may repeat, each value split at commas

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/declarations.h"

namespace mvd::cli {

namespace binding {

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using type = T;
};

template <class T>
constexpr ValueKind kind_of() {
  if constexpr (std::is_same_v<T, bool>) return ValueKind::Flag;
  else if constexpr (std::is_same_v<T, std::string>) return ValueKind::Text;
  else if constexpr (std::is_same_v<T, Path>) return ValueKind::Path;
  else if constexpr (std::is_same_v<T, uint32_t>) return ValueKind::U32;
  else if constexpr (std::is_same_v<T, uint64_t>) return ValueKind::U64;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return ValueKind::TextList;
  else static_assert(sizeof(T) == 0, "no option kind holds a field of this type");
}

// One value from its word, which the parser has checked against the value's kind.
template <class T>
T value_of(const std::string& word) {
  if constexpr (std::is_integral_v<T>) {
    T n{};
    std::from_chars(word.data(), word.data() + word.size(), n);
    return n;
  } else {
    return T(word);
  }
}

}  // namespace binding

// An option of the command whose record is `Args`: its declaration, and how its matched
// words are stored in its field.
template <class Args>
struct BoundOption {
  OptionDecl decl;
  std::function<base::Result<void>(Args&, const MatchedValues&)> store;
};

// The option `text` declares, filling `field`; its kind, and whether it is required, follow
// from the field's type.
template <class Args, class Field>
BoundOption<Args> option(Field Args::*field, OptionText text) {
  constexpr bool optional = binding::Optional<Field>::value;
  using Value = typename std::conditional_t<optional, binding::Optional<Field>, std::type_identity<Field>>::type;
  constexpr ValueKind kind = binding::kind_of<Value>();
  constexpr bool always_set = optional || kind == ValueKind::Flag || kind == ValueKind::TextList;
  BoundOption<Args> bound;
  static_cast<OptionText&>(bound.decl) = std::move(text);
  bound.decl.kind = kind;
  bound.decl.required = !always_set && bound.decl.default_value.empty();
  bound.store = [field, id = bound.decl.id](Args& args, const MatchedValues& values) -> base::Result<void> {
    const auto found = values.find(id);
    const std::vector<std::string>* words = found == values.end() || found->second.empty() ? nullptr : &found->second;
    if constexpr (std::is_same_v<Field, bool>) {
      args.*field = words != nullptr;
    } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
      args.*field = words ? *words : Field{};
    } else if constexpr (binding::Optional<Field>::value) {
      if (words) args.*field = binding::value_of<Value>(words->front());
    } else {
      if (!words) return base::fail("the following required argument was not provided: " + std::string(id));
      args.*field = binding::value_of<Value>(words->front());
    }
    return {};
  };
  return bound;
}

// A command without subcommands whose record is `Args`, held in the command line as the
// alternative `As` (the record itself, or the nested command it belongs to).
template <class Args, class As = Args>
CommandDecl leaf(CommandDecl command, std::vector<BoundOption<Args>> options) {
  std::vector<std::function<base::Result<void>(Args&, const MatchedValues&)>> stores;
  for (auto& option : options) {
    command.options.push_back(std::move(option.decl));
    stores.push_back(std::move(option.store));
  }
  command.build = [stores = std::move(stores)](const MatchedValues& values) -> base::Result<CliCommand> {
    Args args;
    for (const auto& store : stores) MVD_TRY(store(args, values));
    return CliCommand(As(std::move(args)));
  };
  return command;
}

}  // namespace mvd::cli
