/*
 * Turns a PromQL expression into tokens on demand. next picks one of three scanners by state: a
 * pending duration right after '[', matcher tokens while a brace is open, and statement tokens
 * otherwise. The lexer tracks parenthesis depth, the open brace and bracket, and whether a
 * subquery colon was seen, so it reports unbalanced or misplaced brackets itself. Each token
 * carries its offset and its raw text as a view into the input. Strings also carry their unescaped
 * value, and errors carry their message in value.
 */
#include "spec_model/promql/lex.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"

namespace mvd::spec::promql {
namespace {

constexpr std::string_view kDecimal = "0123456789";
constexpr std::string_view kHex = "0123456789abcdefABCDEF";
// Duration units; "ms" is read as the unit m followed by an accepted s.
constexpr std::string_view kUnits = "smhdwy";

bool is_alpha(char c) { return c == '_' || base::is_ascii_letter(c); }
bool is_alnum(char c) { return is_alpha(c) || base::is_ascii_digit(c); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns 16 for a non-hex character, which is at or above each base used, so callers treat it as
// an illegal digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

// The whole character (all its UTF-8 bytes) at `pos`, for messages.
std::string char_at(std::string_view text, std::size_t pos) {
  // A position past the input is named as the end rather than as a character.
  if (pos >= text.size()) return "end of input";
  std::size_t end = pos;
  base::decode_utf8_at(text, end);
  return base::quoted(text.substr(pos, end - pos));
}

}  // namespace

// Consumes one character only if it is in set; at the end or on a mismatch pos_ is unchanged.
bool Lexer::accept(std::string_view set) {
  if (!at_end() && set.find(input_[pos_]) != std::string_view::npos) {
    ++pos_;
    return true;
  }
  return false;
}

void Lexer::accept_run(std::string_view set) {
  while (accept(set)) {
  }
}

// The text is a view of input_ from start_ to pos_, so a token is valid only while the input
// lives.
Token Lexer::emit(Tok kind) {
  Token token;
  token.kind = kind;
  token.offset = start_;
  token.text = input_.substr(start_, pos_ - start_);
  return token;
}

// An error reports at start_, the beginning of the token, and keeps the text read so far.
Token Lexer::fail(std::string message) {
  Token token;
  token.kind = Tok::error;
  token.offset = start_;
  token.text = input_.substr(start_, pos_ - start_);
  token.value = std::move(message);
  return token;
}

void Lexer::skip_comment() {
  while (!at_end() && input_[pos_] != '\n') ++pos_;
}

// The range after '[' is read before any other mode, since only the '[' case sets want_duration_.
Token Lexer::next() {
  if (want_duration_) {
    want_duration_ = false;
    return lex_duration();
  }
  return brace_open_ ? lex_inside_braces() : lex_statement();
}

Token Lexer::lex_statement() {
  // A '#' starts a comment that runs to the end of the line.
  while (!at_end() && (is_space(input_[pos_]) || input_[pos_] == '#')) {
    if (input_[pos_] == '#') {
      skip_comment();
    } else {
      ++pos_;
    }
  }
  start_ = pos_;
  if (at_end()) {
    // Unbalanced parentheses and brackets are found only at the end; "(a" yields an error token
    // instead of eof.
    if (paren_depth_ != 0) return fail("unclosed left parenthesis");
    if (bracket_open_) return fail("unclosed left bracket");
    return emit(Tok::eof);
  }
  const char c = input_[pos_++];
  switch (c) {
    case ',': return emit(Tok::comma);
    case '*': return emit(Tok::mul);
    case '/': return emit(Tok::div);
    case '%': return emit(Tok::mod);
    case '+': return emit(Tok::add);
    case '-': return emit(Tok::sub);
    case '^': return emit(Tok::pow);
    case '@': return emit(Tok::at);
    case '=':
      if (accept("=")) return emit(Tok::eqlc);
      // Outside braces "=~" is refused here, rather than lexing '=' and then failing on '~'.
      if (peek() == '~') return fail("unexpected character after \"=\": \"~\"");
      return emit(Tok::eql);
    case '!':
      if (accept("=")) return emit(Tok::neq);
      return fail(fmt::format("unexpected character after \"!\": {}", char_at(input_, pos_)));
    case '<': return emit(accept("=") ? Tok::lte : Tok::lss);
    case '>': return emit(accept("=") ? Tok::gte : Tok::gtr);
    case '"':
    case '\'': return lex_string(c);
    case '`': return lex_raw_string();
    case '(':
      ++paren_depth_;
      return emit(Tok::left_paren);
    case ')':
      // A stray ')' makes the depth negative; the error token then ends lexing.
      if (--paren_depth_ < 0) return fail("unexpected right parenthesis \")\"");
      return emit(Tok::right_paren);
    case '{':
      brace_open_ = true;
      return emit(Tok::left_brace);
    case '[':
      // Brackets do not nest, so a second '[' before ']' is an error.
      if (bracket_open_) return fail("unexpected left bracket \"[\"");
      // Each bracket pair allows one subquery colon, so the flag is reset on entry.
      got_colon_ = false;
      bracket_open_ = true;
      want_duration_ = true;
      return emit(Tok::left_bracket);
    case ']':
      if (!bracket_open_) return fail("unexpected right bracket \"]\"");
      bracket_open_ = false;
      return emit(Tok::right_bracket);
    default: break;
  }
  // A digit, or a '.' followed by a digit, starts a number or duration; the character is put back
  // so the scanner reads it whole.
  if (base::is_ascii_digit(c) || (c == '.' && base::is_ascii_digit(peek()))) {
    --pos_;
    return lex_number_or_duration();
  }
  if (is_alpha(c) || c == ':') {
    // Within brackets a word can only be the colon of a subquery; the range and step
    // around it are durations.
    if (!bracket_open_) {
      --pos_;
      return lex_word();
    }
    // A second colon in the same brackets, as in [5m:1m:], is an error.
    if (got_colon_) return fail(fmt::format("unexpected colon {}", char_at(input_, start_)));
    got_colon_ = true;
    return emit(Tok::colon);
  }
  return fail(fmt::format("unexpected character {}", char_at(input_, start_)));
}

Token Lexer::lex_inside_braces() {
  while (!at_end() && (is_space(input_[pos_]) || input_[pos_] == '#')) {
    if (input_[pos_] == '#') {
      skip_comment();
    } else {
      ++pos_;
    }
  }
  start_ = pos_;
  if (at_end()) return fail("unexpected end of input inside braces");
  const char c = input_[pos_++];
  if (is_alpha(c)) {
    while (!at_end() && is_alnum(input_[pos_])) ++pos_;
    return emit(Tok::identifier);
  }
  switch (c) {
    case ',': return emit(Tok::comma);
    case '"':
    case '\'': return lex_string(c);
    case '`': return lex_raw_string();
    // The four matcher operators are '=', '=~', '!=' and '!~'.
    case '=': return emit(accept("~") ? Tok::eql_regex : Tok::eql);
    case '!':
      if (accept("~")) return emit(Tok::neq_regex);
      if (accept("=")) return emit(Tok::neq);
      return fail(fmt::format("unexpected character after \"!\" inside braces: {}", char_at(input_, pos_)));
    case '{': return fail("unexpected left brace \"{\" inside braces");
    case '}':
      // Closing the brace returns control to the statement scanner.
      brace_open_ = false;
      return emit(Tok::right_brace);
    default: return fail(fmt::format("unexpected character inside braces: {}", char_at(input_, start_)));
  }
}

// A hex prefix is read only after a leading 0, then digits, a fraction and an exponent. "1e3"
// returns true, while "5m" stops at m and returns false so the caller can try a duration.
bool Lexer::scan_number() {
  std::string_view digits = kDecimal;
  if (accept("0") && accept("xX")) digits = kHex;
  accept_run(digits);
  if (accept(".")) accept_run(digits);
  if (accept("eE")) {
    accept("+-");
    accept_run(kDecimal);
  }
  return !is_alnum(peek());
}

// Reads alternating units and digit runs: after the 1 of "1h30m" it takes h, 30 and m. A digit run
// without a unit fails.
bool Lexer::accept_remaining_duration() {
  if (!accept(kUnits)) return false;
  accept("s");  // ms; a unit such as "hs" is refused when the duration is read
  while (accept(kDecimal)) {
    accept_run(kDecimal);
    if (!accept(kUnits)) return false;
    accept("s");
  }
  return !is_alnum(peek());
}

Token Lexer::lex_number_or_duration() {
  start_ = pos_;
  if (scan_number()) return emit(Tok::number);
  // A number followed by a letter becomes a duration if the rest fits: 5m is a duration, while 5x
  // fails.
  if (accept_remaining_duration()) return emit(Tok::duration);
  return fail(fmt::format("bad number or duration syntax {}", base::quoted(input_.substr(start_, pos_ - start_ + 1))));
}

Token Lexer::lex_duration() {
  while (!at_end() && is_space(input_[pos_])) ++pos_;
  start_ = pos_;
  // In a range a bare number has no unit, so [5] fails here.
  if (scan_number()) return fail("missing unit character in duration");
  if (!accept_remaining_duration()) {
    return fail(fmt::format("bad duration syntax {}", base::quoted(input_.substr(start_, pos_ - start_ + 1))));
  }
  return emit(Tok::duration);
}

Token Lexer::lex_word() {
  start_ = pos_;
  bool colon = false;
  while (!at_end() && (is_alnum(input_[pos_]) || input_[pos_] == ':')) {
    // A colon anywhere in the word makes it a metric identifier rather than a plain identifier.
    colon = colon || input_[pos_] == ':';
    ++pos_;
  }
  const auto word = input_.substr(start_, pos_ - start_);
  if (const auto keyword = keyword_kind(word); keyword != Tok::identifier) return emit(keyword);
  // Keywords take precedence; after them, inf and nan in any letter case are number tokens.
  if (base::equals_ascii_folded(word, "inf") || base::equals_ascii_folded(word, "nan")) return emit(Tok::number);
  return emit(colon ? Tok::metric_identifier : Tok::identifier);
}

// Reads the escape after a backslash and appends its value. On failure it stores the error token
// in failure and returns false, and the caller returns that token.
bool Lexer::escape(char quote, std::string& value, Token& failure) {
  if (at_end()) {
    failure = fail("escape sequence not terminated");
    return false;
  }
  const std::uint32_t escape_start = pos_;
  char c = input_[pos_++];
  int count = 0;
  std::uint32_t base = 0;
  std::uint32_t max = 0;
  switch (c) {
    case 'a': value += '\a'; return true;
    case 'b': value += '\b'; return true;
    case 'f': value += '\f'; return true;
    case 'n': value += '\n'; return true;
    case 'r': value += '\r'; return true;
    case 't': value += '\t'; return true;
    case 'v': value += '\v'; return true;
    case '\\': value += '\\'; return true;
    // An octal escape takes exactly three digits, the first included, so that digit is put back.
    // \101 gives 1*64 + 0*8 + 1 = 65, while \400 gives 256, above 255, and fails.
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      count = 3, base = 8, max = 255;
      --pos_;
      break;
    case 'x': count = 2, base = 16, max = 255; break;
    case 'u': count = 4, base = 16, max = 0x10FFFF; break;
    case 'U': count = 8, base = 16, max = 0x10FFFF; break;
    default:
      // Only the string's own quote may be escaped; \' inside double quotes is an unknown escape.
      if (c == quote) {
        value += c;
        return true;
      }
      failure = fail(fmt::format("unknown escape sequence {}", char_at(input_, escape_start)));
      return false;
  }
  std::uint32_t code = 0;
  for (; count > 0; --count) {
    if (at_end()) {
      failure = fail("escape sequence not terminated");
      return false;
    }
    const auto digit = static_cast<std::uint32_t>(digit_value(input_[pos_]));
    if (digit >= base) {
      failure = fail(fmt::format("illegal character {} in escape sequence", char_at(input_, pos_)));
      return false;
    }
    code = code * base + digit;
    ++pos_;
  }
  // Codes above the limit, or in the surrogate range D800 to DFFF, are refused.
  if (code > max || (code >= 0xD800 && code < 0xE000)) {
    failure = fail("escape sequence is an invalid Unicode code point");
    return false;
  }
  if (max == 255) {
    value += static_cast<char>(code);  // octal and \x escapes stand for one byte
  } else {
    base::append_utf8(value, code);
  }
  return true;
}

Token Lexer::lex_string(char quote) {
  std::string value;
  while (true) {
    // A quoted string ends within its line, so a newline before the closing quote is an error.
    if (at_end() || input_[pos_] == '\n') return fail("unterminated quoted string");
    const char c = input_[pos_++];
    if (c == quote) break;
    if (c == '\\') {
      Token failure;
      if (!escape(quote, value, failure)) return failure;
      continue;
    }
    value += c;
  }
  // Validity is checked on the source text, not on value, so single-byte escapes such as \xff do
  // not fail here.
  if (!base::is_valid_utf8(input_.substr(start_, pos_ - start_))) return fail("invalid UTF-8 in string");
  auto token = emit(Tok::string);
  token.value = std::move(value);
  return token;
}

Token Lexer::lex_raw_string() {
  std::string value;
  while (true) {
    if (at_end()) return fail("unterminated raw string");
    const char c = input_[pos_++];
    if (c == '`') break;
    if (c != '\r') value += c;  // a raw string drops carriage returns, as Go's do
  }
  // Here value is checked; it equals the source text without carriage returns.
  if (!base::is_valid_utf8(value)) return fail("invalid UTF-8 in string");
  auto token = emit(Tok::string);
  token.value = std::move(value);
  return token;
}

}  // namespace mvd::spec::promql
