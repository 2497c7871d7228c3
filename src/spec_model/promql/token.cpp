/*
 * Maps words to keyword kinds without regard to case, classifies kinds for the parser, and names
 * tokens in messages. The range tests depend on the order of Tok in token.h. One keyword table
 * serves both directions: word to kind, and kind back to spelling.
 */
#include "spec_model/promql/token.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace mvd::spec::promql {
namespace {

// Searched linearly by keyword_kind and token_spelling. Each kind appears once, so the reverse
// lookup is unambiguous.
constexpr std::array<std::pair<std::string_view, Tok>, 26> kKeywords{{
    {"and", Tok::land},       {"or", Tok::lor},
    {"unless", Tok::lunless}, {"atan2", Tok::atan2},
    {"avg", Tok::avg},        {"bottomk", Tok::bottomk},
    {"count", Tok::count},    {"count_values", Tok::count_values},
    {"group", Tok::group},    {"max", Tok::max},
    {"min", Tok::min},        {"quantile", Tok::quantile},
    {"stddev", Tok::stddev},  {"stdvar", Tok::stdvar},
    {"sum", Tok::sum},        {"topk", Tok::topk},
    {"offset", Tok::offset},  {"by", Tok::by},
    {"without", Tok::without}, {"on", Tok::on},
    {"ignoring", Tok::ignoring}, {"group_left", Tok::group_left},
    {"group_right", Tok::group_right}, {"bool", Tok::bool_},
    {"start", Tok::start},    {"end", Tok::end},
}};

// Folds only ASCII capitals in word; lower must already be lowercase. "Sum" equals "sum", and
// words of different lengths never match.
bool equal_folded(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

Tok keyword_kind(std::string_view word) {
  for (const auto& [spelling, kind] : kKeywords) {
    if (equal_folded(word, spelling)) return kind;
  }
  return Tok::identifier;
}

// Relies on the aggregators lying together in Tok, from avg through topk.
bool is_aggregator(Tok kind) { return kind >= Tok::avg && kind <= Tok::topk; }

bool takes_parameter(Tok kind) {
  return kind == Tok::topk || kind == Tok::bottomk || kind == Tok::count_values || kind == Tok::quantile;
}

// Two ranges: land through atan2, then avg through end. The label matching operators that lie
// between them are skipped.
bool is_keyword(Tok kind) {
  return (kind >= Tok::land && kind <= Tok::atan2) ||
         (kind >= Tok::avg && kind <= Tok::end);
}

// For "a or b and c", and (2) binds tighter than or (1), giving a or (b and c).
int binary_precedence(Tok kind) {
  switch (kind) {
    case Tok::lor: return 1;
    case Tok::land:
    case Tok::lunless: return 2;
    case Tok::eqlc:
    case Tok::neq:
    case Tok::lss:
    case Tok::lte:
    case Tok::gtr:
    case Tok::gte: return 3;
    case Tok::add:
    case Tok::sub: return 4;
    case Tok::mul:
    case Tok::div:
    case Tok::mod:
    case Tok::atan2: return 5;
    case Tok::pow: return 6;
    default: return 0;
  }
}

bool is_comparison(Tok kind) { return binary_precedence(kind) == 3; }

bool is_set_operator(Tok kind) {
  return kind == Tok::land || kind == Tok::lor || kind == Tok::lunless;
}

// Kinds missing from the switch are looked up in the keyword table; a kind found in neither gives
// "?".
std::string_view token_spelling(Tok kind) {
  switch (kind) {
    case Tok::eof: return "end of input";
    case Tok::error: return "error";
    case Tok::comma: return ",";
    case Tok::left_paren: return "(";
    case Tok::right_paren: return ")";
    case Tok::left_brace: return "{";
    case Tok::right_brace: return "}";
    case Tok::left_bracket: return "[";
    case Tok::right_bracket: return "]";
    case Tok::colon: return ":";
    case Tok::at: return "@";
    case Tok::number: return "number";
    case Tok::string: return "string";
    case Tok::duration: return "duration";
    case Tok::identifier: return "identifier";
    case Tok::metric_identifier: return "metric identifier";
    case Tok::add: return "+";
    case Tok::sub: return "-";
    case Tok::mul: return "*";
    case Tok::div: return "/";
    case Tok::mod: return "%";
    case Tok::pow: return "^";
    case Tok::eqlc: return "==";
    case Tok::neq: return "!=";
    case Tok::lss: return "<";
    case Tok::lte: return "<=";
    case Tok::gtr: return ">";
    case Tok::gte: return ">=";
    case Tok::eql: return "=";
    case Tok::eql_regex: return "=~";
    case Tok::neq_regex: return "!~";
    default: break;
  }
  for (const auto& [spelling, keyword] : kKeywords) {
    if (keyword == kind) return spelling;
  }
  return "?";
}

std::string describe_token(const Token& token) {
  switch (token.kind) {
    case Tok::eof: return "end of input";
    case Tok::number:
    case Tok::string:
    case Tok::duration:
    case Tok::identifier:
    case Tok::metric_identifier:
      return std::string(token_spelling(token.kind)) + " " + base::quoted(token.text);
    // Other tokens show their text quoted, or their spelling when they have no text.
    default: return base::quoted(token.text.empty() ? token_spelling(token.kind) : token.text);
  }
}

}  // namespace mvd::spec::promql
