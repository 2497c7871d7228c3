#pragma once
// The tokens of PromQL expressions, with the words and signs that spell them.

#include <cstdint>
#include <string>
#include <string_view>

namespace mvd::spec::promql {

enum class Tok : std::uint8_t {
  eof,
  error,
  // Punctuation.
  comma, left_paren, right_paren, left_brace, right_brace, left_bracket, right_bracket, colon, at,
  // Literals and names.
  number, string, duration, identifier, metric_identifier,
  // Binary operators, including the set operators and atan2.
  add, sub, mul, div, mod, pow, eqlc, neq, lss, lte, gtr, gte, land, lor, lunless, atan2,
  // Label matching operators; "!=" is `neq` in both places.
  eql, eql_regex, neq_regex,
  // Aggregation operators.
  avg, bottomk, count, count_values, group, max, min, quantile, stddev, stdvar, sum, topk,
  // Other keywords.
  offset, by, without, on, ignoring, group_left, group_right, bool_, start, end,
};

struct Token {
  Tok kind = Tok::eof;
  std::uint32_t offset = 0;  // byte offset of the first character in the input
  std::string_view text;     // as written
  // Strings: the value with escapes resolved. Errors: the message.
  std::string value;
};

// The keyword spelled by a word, compared without regard to case; `identifier` when it is
// none.
Tok keyword_kind(std::string_view word);
bool is_aggregator(Tok kind);
// Aggregators that take a parameter before the vector: topk, bottomk, count_values, quantile.
bool takes_parameter(Tok kind);
bool is_keyword(Tok kind);
// Binary operators, in the order of their binding strength (1 binds loosest); 0 for others.
int binary_precedence(Tok kind);
bool is_comparison(Tok kind);
bool is_set_operator(Tok kind);
// How a message names an operator or keyword: "and", "+", "group_left".
std::string_view token_spelling(Tok kind);
// How a message names the token: `identifier "foo"`, `"("`, `end of input`.
std::string describe_token(const Token& token);

}  // namespace mvd::spec::promql
