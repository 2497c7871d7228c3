/*
 * Splits a journey script into ScriptTokens with line numbers, doing just enough of JavaScript's
 * lexing that strings, comments, regular expressions and template literals are never mistaken for
 * code. Tokenizer::run makes one pass and dispatches on the next character. Identifiers and
 * punctuators keep their text, while numbers, regexes and template pieces become textless Other
 * tokens. The previous token decides whether '/' starts a regex, and a stack of brace depths
 * decides whether '}' closes a template substitution. script_step_names searches the resulting
 * list for app.step(<string>) sequences.
 */
#include "journey/script/tokens.h"


#include <array>

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::journey {
namespace {

using Kind = ScriptToken::Kind;

// A decoded code point together with its byte length, so the scan moves forward by whole UTF-8
// sequences.
struct Char {
  char32_t cp;
  std::size_t size;  // bytes in the script
};

Char decode_at(std::string_view s, std::size_t i) {
  std::size_t pos = i;
  const char32_t cp = base::decode_utf8_at(s, pos);
  return {cp, pos - i};
}

using base::append_utf8;
bool is_white_space(char32_t c) { return base::is_white_space(c); }
bool is_letter(char32_t c) { return base::is_alphabetic(c); }
bool is_number(char32_t c) { return base::is_numeric(c); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// After these words '/' begins a regex, as in `return /a/`, where after any other identifier it
// divides.
constexpr std::array<std::string_view, 11> kRegexAfterWords = {"do",   "in",    "of",     "new",    "case",  "else",
                                                                "void", "throw", "return", "typeof", "delete"};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : s_(s) {}

  std::variant<std::vector<ScriptToken>, TokenizeError> run() {
    while (i_ < s_.size()) {
      const Char c = peek(0);
      // Whitespace makes no token; only '\n' advances the line count.
      if (is_white_space(c.cp)) {
        if (c.cp == '\n') ++line_;
        i_ += c.size;
      } else if (c.cp == '"' || c.cp == '\'') {
        if (!read_string(c.cp)) return error_;
      } else if (c.cp == '/' && at(1) == '*') {
        block_comment();
      } else if (c.cp == '/' && at(1) == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c.cp == '/') {
        if (regex_allowed()) {
          if (!read_regex()) return error_;
        } else {
          push(Kind::Punct, "/");
          ++i_;
        }
      } else if (c.cp == '`') {
        ++i_;
        if (!read_template_piece()) return error_;
      } else if (c.cp == '}' && !templates_.empty() && templates_.back() == depth_) {
        templates_.pop_back();
        ++i_;
        if (!read_template_piece()) return error_;
      } else if (c.cp == '}') {
        // An unbalanced '}' never takes the depth below zero.
        if (depth_ > 0) --depth_;
        push(Kind::Punct, "}");
        ++i_;
      } else if (c.cp == '{') {
        ++depth_;
        push(Kind::Punct, "{");
        ++i_;
      } else if (c.cp == '$' || c.cp == '_' || is_letter(c.cp)) {
        read_ident();
      } else if (is_digit(c.cp) || (c.cp == '.' && is_digit(peek_char_after(c)))) {
        read_number();
      } else if (c.cp == '?' && at(1) == '.' && !is_digit(at(2))) {
        push(Kind::Punct, "?.");
        i_ += 2;
      } else {
        // Every other character is a one-character Punct, so "==" becomes two tokens.
        std::string text;
        append_utf8(text, c.cp);
        push(Kind::Punct, std::move(text));
        i_ += c.size;
      }
    }
    return std::move(tokens_);
  }

 private:
  Char peek(std::size_t) const { return decode_at(s_, i_); }
  // The byte `ahead` positions on, as a character when ASCII (enough for lookahead).
  char32_t at(std::size_t ahead) const {
    return i_ + ahead < s_.size() ? static_cast<unsigned char>(s_[i_ + ahead]) : 0;
  }
  char32_t peek_char_after(const Char& c) const { return i_ + c.size < s_.size() ? decode_at(s_, i_ + c.size).cp : 0; }

  void push(Kind kind, std::string text) { tokens_.push_back(ScriptToken{kind, std::move(text), line_}); }
  void push_at(Kind kind, std::string text, std::uint32_t line) { tokens_.push_back(ScriptToken{kind, std::move(text), line}); }

  bool fail(std::uint32_t line, const char* message) {
    error_ = TokenizeError{line, message};
    return false;
  }

  // Only \n and \t are translated; any other escaped character is kept as itself, so 'a\'b' gives
  // a'b and "\x41" gives x41. An escaped newline continues the string and counts the line, and the
  // token carries the line on which the string started.
  bool read_string(char32_t quote) {
    const std::uint32_t start = line_;
    std::string value;
    ++i_;
    while (i_ < s_.size()) {
      const Char c = peek(0);
      if (c.cp == quote) {
        ++i_;
        push_at(Kind::Str, std::move(value), start);
        return true;
      }
      if (c.cp == '\n') return fail(line_, "unterminated string");
      if (c.cp == '\\') {
        if (i_ + 1 >= s_.size()) {  // a final backslash stands for itself
          value.push_back('\\');
          ++i_;
          break;
        }
        const Char e = decode_at(s_, i_ + 1);
        i_ += 1 + e.size;
        if (e.cp == 'n') value.push_back('\n');
        else if (e.cp == 't') value.push_back('\t');
        else if (e.cp == '\n') ++line_;
        else append_utf8(value, e.cp);
        continue;
      }
      append_utf8(value, c.cp);
      i_ += c.size;
    }
    push_at(Kind::Str, std::move(value), start);  // the end of the script closes it
    return true;
  }

  // A comment that is never closed runs to the end of the script without an error.
  void block_comment() {
    i_ += 2;
    while (i_ < s_.size()) {
      if (s_[i_] == '*' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        i_ += 2;
        return;
      }
      if (s_[i_] == '\n') ++line_;
      ++i_;
    }
  }

  // After a string, a number, a regex, a template piece, ')', ']' or '}', '/' divides, as in `(x)
  // / 2`. After any other punctuator, or at the start of the script, it starts a regex, as in `=
  // /re/`.
  bool regex_allowed() const {
    if (tokens_.empty()) return true;
    const auto& prev = tokens_.back();
    switch (prev.kind) {
      case Kind::Str:
      case Kind::Other: return false;
      case Kind::Punct: return !(prev.text == ")" || prev.text == "]" || prev.text == "}");
      case Kind::Ident:
        for (auto w : kRegexAfterWords)
          if (prev.text == w) return true;
        return false;
    }
    return false;
  }

  // A '/' inside [...] does not end the regex, an escape skips the character after it, and
  // trailing flag letters are consumed. A regex that is still open at the end of the script is
  // accepted.
  bool read_regex() {
    const std::uint32_t start = line_;
    ++i_;
    bool in_class = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        if (i_ + 1 < s_.size()) {
          if (s_[i_ + 1] == '\n') ++line_;
          i_ += 1 + decode_at(s_, i_ + 1).size;
        } else {
          ++i_;
        }
        continue;
      }
      if (c == '\n') return fail(line_, "unterminated regular expression");
      if (c == '[') in_class = true;
      else if (c == ']') in_class = false;
      else if (c == '/' && !in_class) {
        ++i_;
        while (i_ < s_.size()) {
          const Char f = peek(0);
          if (!(is_letter(f.cp) || is_number(f.cp))) break;
          i_ += f.size;
        }
        // The regex becomes one empty Other token, so a following '/' counts as division.
        push_at(Kind::Other, "", start);
        return true;
      }
      ++i_;
    }
    push_at(Kind::Other, "", start);
    return true;
  }

  // Reads one piece of a template literal, starting just after "`" or after the "}"
  // that closed a substitution.
  bool read_template_piece() {
    const std::uint32_t start = line_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        if (i_ + 1 < s_.size()) {
          if (s_[i_ + 1] == '\n') ++line_;
          i_ += 1 + decode_at(s_, i_ + 1).size;
        } else {
          ++i_;
        }
        continue;
      }
      // Newlines are allowed inside a template and are counted.
      if (c == '\n') ++line_;
      if (c == '`') {
        ++i_;
        push_at(Kind::Other, "", start);
        return true;
      }
      if (c == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
        i_ += 2;
        push_at(Kind::Other, "", start);
        // Records the brace depth so that run can recognise the '}' that closes this substitution.
        templates_.push_back(depth_);
        return true;
      }
      ++i_;
    }
    // The error reports the line on which this piece began.
    return fail(start, "unterminated template literal");
  }

  void read_ident() {
    const std::size_t from = i_;
    while (i_ < s_.size()) {
      const Char c = peek(0);
      // Digits may continue an identifier; they cannot start one because run sends digits to
      // read_number first.
      if (!(c.cp == '$' || c.cp == '_' || is_letter(c.cp) || is_number(c.cp))) break;
      i_ += c.size;
    }
    push(Kind::Ident, std::string(s_.substr(from, i_ - from)));
  }

  void read_number() {
    while (i_ < s_.size()) {
      const Char c = peek(0);
      // The scan is greedy over letters, digits, '_' and '.', so "0x1F", "1_000" and "1.2.3" each
      // make one Other token, while "1e-5" splits at '-'.
      if (!(c.cp == '_' || c.cp == '.' || is_letter(c.cp) || is_number(c.cp))) break;
      i_ += c.size;
    }
    push(Kind::Other, "");
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t depth_ = 0;
  std::vector<std::uint32_t> templates_;
  std::vector<ScriptToken> tokens_;
  TokenizeError error_;
};

}  // namespace

std::variant<std::vector<ScriptToken>, TokenizeError> tokenize_script(std::string_view script) {
  return Tokenizer(script).run();
}

// A tokenize error gives no names. Only a string literal directly after `app.step(` counts, so
// `app.step(name)` and template arguments are skipped.
std::vector<std::string> script_step_names(std::string_view script) {
  auto tokens = tokenize_script(script);
  std::vector<std::string> names;
  auto* list = std::get_if<std::vector<ScriptToken>>(&tokens);
  if (!list) return names;
  const auto& t = *list;
  for (std::size_t k = 0; k + 4 < t.size(); ++k) {
    if (t[k].is_ident("app") && t[k + 1].is_punct(".") && t[k + 2].is_ident("step") && t[k + 3].is_punct("(") &&
        t[k + 4].kind == Kind::Str)
      names.push_back(t[k + 4].text);
  }
  return names;
}

}  // namespace mvd::journey
