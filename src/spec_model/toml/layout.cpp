/*
 * LayoutReader walks the text once by byte position and steps over values without building them.
 * On the way it records the layout text in front of each key-value line or header and after each
 * value on its line. Any malformed input throws Failure, which read_toml_layout turns into a
 * LayoutError. table_path follows the current header, and element_counts_ numbers the elements of
 * each array of tables. find_non_ascii_outside_strings is a separate scan that tracks strings and
 * comments with a small state machine.
 */
#include "spec_model/toml/layout.h"

#include <algorithm>
#include <map>

#include "base/ascii.h"
#include "base/utf8.h"

namespace mvd::spec {
namespace {

// A private wrapper type, so that only read_toml_layout catches what the reader throws.
struct Failure {
  LayoutError error;
};

bool is_bare_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

class LayoutReader {
 public:
  explicit LayoutReader(std::string_view text) : text_(text) {
    // Starting past the mark keeps it out of the first entry's before text.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte order mark
  }

  // Each turn takes the layout text from layout_start, then either a header or one key-value line.
  // An entry is kept only when a '#' appears around it. For example, "a = 1 # x" under [t] gives
  // path t, a with an empty before and an after of " # x".
  TomlLayout read() {
    TomlLayout layout;
    CommentPath table_path;
    while (true) {
      const auto layout_start = pos_;
      skip_layout();
      if (pos_ >= text_.size()) {
        // With no entries at all, this is the whole text after the mark.
        layout.trailing = text_.substr(layout_start);
        return layout;
      }
      const auto before = text_.substr(layout_start, pos_ - layout_start);
      if (peek() == '[') {
        read_header(layout, table_path, before);
        continue;
      }
      // read_key appends, so the previous line's keys must go first.
      keys_.clear();
      read_key(keys_);
      skip_blanks();
      expect('=');
      skip_blanks();
      skip_value();
      // after begins right behind the value, so it includes the blanks before the comment.
      const auto after_start = pos_;
      skip_blanks();
      if (peek() == '#') skip_comment();
      const auto after = text_.substr(after_start, pos_ - after_start);
      // A second key on the same line, as in "a = 1 b = 2", fails here.
      end_of_line();
      if (has_comment(before) || has_comment(after)) {
        LayoutEntry entry{LayoutItem::KeyValue, table_path, before, after};
        entry.path.insert(entry.path.end(), keys_.begin(), keys_.end());
        layout.entries.push_back(std::move(entry));
      }
    }
  }

 private:
  // The error offset is the position at the moment of failure, so callers move pos_ first when the
  // error should point elsewhere.
  [[noreturn]] void fail(std::string message, bool beyond = false) const {
    throw Failure{LayoutError{std::move(message), pos_, beyond}};
  }

  // Past the end this gives '\0', so a check that must tell a real NUL byte from the end also
  // tests at_end, as expect does.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool at_end() const { return pos_ >= text_.size(); }
  bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  void expect(char c) {
    if (peek() != c || at_end()) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  // A lone '\r' is not a line end.
  bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

  // Requires at_newline(); it steps over one or two bytes.
  void skip_newline() { pos_ += peek() == '\r' ? 2 : 1; }

  // Stops before the line end and leaves it to the caller.
  void skip_comment() {
    while (!at_end() && !at_newline()) ++pos_;
  }

  // White space, comments and line ends between entries.
  void skip_layout() {
    // Returns at the first byte that can start a header, a key or a value.
    while (!at_end()) {
      if (peek() == ' ' || peek() == '\t') {
        ++pos_;
      } else if (peek() == '#') {
        skip_comment();
      } else if (at_newline()) {
        skip_newline();
      } else {
        return;
      }
    }
  }

  void end_of_line() {
    if (at_end()) return;
    if (!at_newline()) fail("expected the end of the line");
    skip_newline();
  }

  // A header may carry a comment on its own line, but that comment is skipped and not recorded.
  void read_header(TomlLayout& layout, CommentPath& table_path, std::string_view before) {
    const bool element = starts_with("[[");
    pos_ += element ? 2 : 1;
    skip_blanks();
    CommentPath keys;
    read_key(keys);
    skip_blanks();
    expect(']');
    if (element) expect(']');
    skip_blanks();
    if (peek() == '#') skip_comment();
    end_of_line();

    // Positions of arrays of tables along the way name their current element.
    table_path.clear();
    // After [[stages]] twice and then [stages.x], the counter for stages is 2, so the last path is
    // stages, 1, x. Counters are keyed by paths that already include earlier positions, so arrays
    // under different parent elements are numbered apart.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      table_path.push_back(keys[i]);
      auto count = element_counts_.find(table_path);
      const bool last = i + 1 == keys.size();
      if (last && element) {
        // operator[] starts a new counter at 0, and the post-increment hands out 0, 1, 2 in turn.
        const auto position = element_counts_[table_path]++;
        table_path.push_back(std::to_string(position));
      } else if (count != element_counts_.end()) {
        table_path.push_back(std::to_string(count->second - 1));
      }
    }
    if (has_comment(before)) {
      layout.entries.push_back(
          {element ? LayoutItem::TableElement : LayoutItem::Table, table_path, before, {}});
    }
  }

  // A dotted key; its parts are appended to `path`.
  void read_key(CommentPath& path) {
    // Blanks are allowed around each dot; quoted parts give their decoded text.
    while (true) {
      path.push_back(read_simple_key());
      skip_blanks();
      if (peek() != '.') return;
      ++pos_;
      skip_blanks();
    }
  }

  std::string read_simple_key() {
    if (peek() == '"' && !at_end()) return read_basic_string();
    if (peek() == '\'' && !at_end()) return read_literal_string();
    const auto start = pos_;
    while (!at_end() && is_bare_key_byte(peek())) ++pos_;
    // The read stops at the first byte that is not a bare-key byte. Non-ASCII bytes and '+' are
    // reported as forms beyond TOML 1.1. Any other stopping byte is left for the caller to judge.
    if (!at_end() && (static_cast<unsigned char>(peek()) >= 0x80 || peek() == '+')) {
      fail("bare keys hold only ASCII letters, digits, '-' and '_'", true);
    }
    if (pos_ == start) fail("expected a key");
    return std::string(text_.substr(start, pos_ - start));
  }

  // Returns the decoded content. A line end or the end of the text before the closing quote fails.
  std::string read_basic_string() {
    ++pos_;
    std::string out;
    while (true) {
      if (at_end() || at_newline()) fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      read_escape(out);
    }
  }

  // At the end of the text, peek gives '\0', which falls to the default case and fails.
  void read_escape(std::string& out) {
    const char e = peek();
    ++pos_;
    switch (e) {
      case 'b': out += '\b'; return;
      case 't': out += '\t'; return;
      case 'n': out += '\n'; return;
      case 'f': out += '\f'; return;
      case 'r': out += '\r'; return;
      case 'e': out += '\x1B'; return;
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case 'x': base::append_utf8(out, read_hex(2)); return;
      case 'u': base::append_utf8(out, read_hex(4)); return;
      case 'U': base::append_utf8(out, read_hex(8)); return;
      default: fail("invalid escape sequence");
    }
  }

  // "4F" gives 4 * 16 + 15 = 79. A non-hex byte or the end of the text fails before pos_ moves.
  char32_t read_hex(int digits) {
    char32_t value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = peek();
      int d;
      if (base::is_ascii_digit(c)) d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail("invalid escape sequence");
      value = value * 16 + static_cast<char32_t>(d);
      ++pos_;
    }
    return value;
  }

  // Literal strings have no escapes. The returned text leaves out the closing quote.
  std::string read_literal_string() {
    ++pos_;
    const auto start = pos_;
    while (!at_end() && peek() != '\'' && !at_newline()) ++pos_;
    if (peek() != '\'' || at_end()) fail("unterminated string");
    ++pos_;
    return std::string(text_.substr(start, pos_ - 1 - start));
  }

  // A multi-line string: up to two quotes of the delimiter's kind may end its content.
  void skip_multiline(char quote, bool escapes) {
    // Steps over the opening three quotes. In a basic string, a backslash skips the byte after it,
    // so an escaped quote never closes the string.
    pos_ += 3;
    while (true) {
      if (at_end()) fail("unterminated string");
      if (escapes && peek() == '\\') {
        pos_ += 2;
        continue;
      }
      if (peek() == quote && peek(1) == quote && peek(2) == quote) {
        // A run of 3 to 5 quotes closes the string, and the 1 or 2 extra quotes are content. For
        // example, '''a''''' ends with a run of 5. Six or more fail.
        std::size_t run = 0;
        while (peek(run) == quote && pos_ + run < text_.size()) ++run;
        if (run > 5) fail("too many quotes");
        pos_ += run;
        return;
      }
      ++pos_;
    }
  }

  void skip_value() {
    // depth_ counts the arrays and inline tables currently open.
    if (at_end()) fail("expected a value");
    // Arrays and inline tables recurse; the value parser stops far below this depth, and
    // a text read on its own must not exhaust the stack either.
    if (depth_ >= kMaxValueDepth) fail("values nested too deeply");
    ++depth_;
    skip_nested_or_scalar();
    --depth_;
  }

  void skip_nested_or_scalar() {
    switch (peek()) {
      case '"':
        if (starts_with("\"\"\"")) skip_multiline('"', true);
        else read_basic_string();
        return;
      case '\'':
        if (starts_with("'''")) skip_multiline('\'', false);
        else read_literal_string();
        return;
      case '[': skip_array(); return;
      case '{': skip_inline_table(); return;
      default: skip_scalar(); return;
    }
  }

  // Blank lines and comments may come between elements. A trailing comma passes, because after the
  // comma the loop meets ']'.
  void skip_array() {
    ++pos_;
    while (true) {
      skip_layout();
      if (peek() == ']') break;
      skip_value();
      skip_layout();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ']') fail("expected ',' or ']'");
      break;
    }
    expect(']');
  }

  // skip_layout is used here too, so newlines, comments and a trailing comma inside braces are
  // accepted.
  void skip_inline_table() {
    ++pos_;
    while (true) {
      skip_layout();
      if (peek() == '}') break;
      CommentPath ignored;
      read_key(ignored);
      skip_blanks();
      expect('=');
      skip_blanks();
      skip_value();
      skip_layout();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != '}') fail("expected ',' or '}'");
      break;
    }
    expect('}');
  }

  static bool ends_scalar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' ||
           c == '}' || c == '#';
  }

  // Numbers, booleans and dates are taken as raw tokens up to a delimiter and are not otherwise
  // checked here, apart from hexadecimal floats.
  void skip_scalar() {
    const auto start = pos_;
    while (!at_end() && !ends_scalar(peek())) ++pos_;
    auto token = text_.substr(start, pos_ - start);
    // A date and a time may be separated by one blank.
    if (token.size() == 10 && token[4] == '-' && token[7] == '-' && peek() == ' ' &&
        base::is_ascii_digit(peek(1))) {
      ++pos_;
      while (!at_end() && !ends_scalar(peek())) ++pos_;
      token = text_.substr(start, pos_ - start);
    }
    if (token.empty()) fail("expected a value");
    auto digits = token;
    // The sign is dropped so that "-0x1p3" is caught as well.
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // The value parser takes either case of the prefix for a hexadecimal float.
    if ((digits.starts_with("0x") || digits.starts_with("0X")) &&
        digits.find_first_of(".pP") != std::string_view::npos) {
      // Moving back makes the error offset point at the token's first byte.
      pos_ = start;
      fail("hexadecimal floats are not allowed", true);
    }
  }

  // Layout text holds only blanks, line ends and comments, so any '#' in it means a comment.
  static bool has_comment(std::string_view layout) {
    return layout.find('#') != std::string_view::npos;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  CommentPath keys_;  // the keys of the current key-value line
  static constexpr int kMaxValueDepth = 1024;
  int depth_ = 0;
  // For each array-of-tables path, the number of its elements seen so far.
  std::map<CommentPath, std::size_t> element_counts_;
};

}  // namespace

// The scan returns nothing at once when no byte is 0x80 or above. Otherwise it returns the offset
// of the first such byte met in the Plain state. An unterminated single-line string or comment
// ends at its newline, so the scan goes on to the next line.
std::optional<LayoutError> find_non_ascii_outside_strings(std::string_view text) {
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Most spec texts are ASCII throughout.
  if (std::none_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  enum class State { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  State state = State::Plain;
  auto triple = [&](char q) {
    return i + 2 < text.size() && text[i] == q && text[i + 1] == q && text[i + 2] == q;
  };
  // Consumes the whole run of quotes; the extra one or two quotes belong to the content.
  auto close_multi = [&](char q) {
    while (i < text.size() && text[i] == q) ++i;
    state = State::Plain;
  };
  while (i < text.size()) {
    const char c = text[i];
    switch (state) {
      case State::Plain:
        if (static_cast<unsigned char>(c) >= 0x80) {
          return LayoutError{"characters other than ASCII are allowed only in strings and comments",
                             i, true};
        }
        if (c == '#') {
          state = State::Comment;
        } else if (c == '"') {
          state = triple('"') ? State::MultiBasic : State::Basic;
          // Together with the ++i below, this steps over all three opening quotes.
          if (state == State::MultiBasic) i += 2;
        } else if (c == '\'') {
          state = triple('\'') ? State::MultiLiteral : State::Literal;
          if (state == State::MultiLiteral) i += 2;
        }
        ++i;
        break;
      case State::Comment:
        if (c == '\n') state = State::Plain;
        ++i;
        break;
      case State::Basic:
        // The escaped byte is skipped, so \" does not end the string.
        if (c == '\\') ++i;
        else if (c == '"' || c == '\n') state = State::Plain;
        ++i;
        break;
      case State::Literal:
        if (c == '\'' || c == '\n') state = State::Plain;
        ++i;
        break;
      case State::MultiBasic:
        if (c == '\\') i += 2;
        else if (triple('"')) close_multi('"');
        else ++i;
        break;
      case State::MultiLiteral:
        if (triple('\'')) close_multi('\'');
        else ++i;
        break;
    }
  }
  return std::nullopt;
}

// A Failure thrown at any depth of the reading becomes the returned error. The views in the result
// point into text.
base::Result<TomlLayout, LayoutError> read_toml_layout(std::string_view text) {
  try {
    return LayoutReader(text).read();
  } catch (const Failure& failure) {
    return failure.error;
  }
}

}  // namespace mvd::spec
