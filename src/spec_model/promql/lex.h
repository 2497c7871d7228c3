#pragma once
// Splits a PromQL expression into tokens, one at a time as the parser asks for them.
// Inside braces every word is a label name; inside brackets only durations and one colon
// make sense, so the lexer keeps those two modes, as well as the depth of parentheses.

#include <cstdint>
#include <string_view>

#include "spec_model/promql/token.h"

namespace mvd::spec::promql {

class Lexer {
 public:
  explicit Lexer(std::string_view input) : input_(input) {}

  // The next token; `eof` at the end, and an `error` token (its message in `value`)
  // after which the caller stops asking.
  Token next();

 private:
  Token lex_statement();
  Token lex_inside_braces();
  Token lex_number_or_duration();
  Token lex_duration();
  Token lex_word();
  Token lex_string(char quote);
  Token lex_raw_string();
  // Reads a number without its meaning; false when a letter or digit follows it.
  bool scan_number();
  // After a number: the rest of a duration's units and numbers, up to a non-word character.
  bool accept_remaining_duration();
  bool escape(char quote, std::string& value, Token& failure);

  char peek() const { return pos_ < input_.size() ? input_[pos_] : '\0'; }
  bool at_end() const { return pos_ >= input_.size(); }
  bool accept(std::string_view set);
  void accept_run(std::string_view set);
  Token emit(Tok kind);
  Token fail(std::string message);
  void skip_comment();

  std::string_view input_;
  std::uint32_t pos_ = 0;
  std::uint32_t start_ = 0;
  int paren_depth_ = 0;
  bool brace_open_ = false;
  bool bracket_open_ = false;
  bool got_colon_ = false;
  bool want_duration_ = false;  // right after "[" comes a range
};

}  // namespace mvd::spec::promql
