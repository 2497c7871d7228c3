#pragma once
// A small tokenizer of journey scripts: enough of JavaScript's lexical grammar to tell
// identifiers, punctuators, strings and everything else apart, with line numbers.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mvd::journey {

struct ScriptToken {
  enum class Kind { Ident, Punct, Str, Other };
  Kind kind = Kind::Other;
  std::string text;  // empty for Other
  std::uint32_t line = 1;

  // Tokens compare by kind and text; the line does not count.
  bool same_as(const ScriptToken& other) const { return kind == other.kind && (kind == Kind::Other || text == other.text); }
  bool is(Kind k, std::string_view t) const { return kind == k && text == t; }
  bool is_punct(std::string_view t) const { return is(Kind::Punct, t); }
  bool is_ident(std::string_view t) const { return is(Kind::Ident, t); }
};

struct TokenizeError {
  std::uint32_t line = 1;
  std::string message;
};

std::variant<std::vector<ScriptToken>, TokenizeError> tokenize_script(std::string_view script);

// The names of the script's literal app.step('…') calls, in script order.
std::vector<std::string> script_step_names(std::string_view script);

}  // namespace mvd::journey
