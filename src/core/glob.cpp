#include "core/glob.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace mvd::core {

namespace {

using namespace glob_token;

// Texts from outside may hold bytes that are not UTF-8. Decoding them all to U+FFFD would
// let one stray byte match another, so each such byte stands for itself: a unit above the
// last code point, ordered by its byte value, which equals only that same byte.
constexpr char32_t kRawByteBase = 0x110000;

std::u32string units_of(std::string_view text) {
  std::u32string units;
  units.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_at(text, pos);
    if (c != base::kReplacementChar || text.substr(start, pos - start) == "\xEF\xBF\xBD") {
      units.push_back(c);
      continue;
    }
    for (std::size_t i = start; i < pos; ++i) units.push_back(kRawByteBase + static_cast<unsigned char>(text[i]));
  }
  return units;
}

// A unit as written in the pattern, for messages.
std::string written(char32_t unit) {
  if (unit >= kRawByteBase) return std::string(1, static_cast<char>(unit - kRawByteBase));
  return base::encode_utf8(unit);
}

class Compiler {
 public:
  explicit Compiler(std::string_view pattern) : chars_(units_of(pattern)) {}

  base::Result<std::vector<GlobToken>> run() {
    std::vector<GlobToken> tokens;
    while (pos_ < chars_.size()) {
      const char32_t c = chars_[pos_++];
      if (c == U'*') {
        if (tokens.empty() || !std::holds_alternative<AnyRun>(tokens.back())) tokens.emplace_back(AnyRun{});
      } else if (c == U'?') {
        tokens.emplace_back(AnyChar{});
      } else if (c == U'\\') {
        if (pos_ == chars_.size()) return base::fail("trailing backslash");
        tokens.emplace_back(Literal{chars_[pos_++]});
      } else if (c == U'[') {
        MVD_TRY_LET(cls, read_class());
        tokens.emplace_back(std::move(cls));
      } else {
        tokens.emplace_back(Literal{c});
      }
    }
    return tokens;
  }

 private:
  // The rest of a class after its "[".
  base::Result<Class> read_class() {
    Class cls;
    if (pos_ < chars_.size() && chars_[pos_] == U'!') {
      cls.negated = true;
      ++pos_;
    }
    bool first = true;
    while (true) {
      if (pos_ == chars_.size()) return base::fail("unterminated [");
      if (chars_[pos_] == U']' && !first) {
        ++pos_;
        return cls;
      }
      first = false;
      MVD_TRY_LET(lo, read_item_char());
      // "a-" followed by "]" or by the end keeps the "-" as an item of its own.
      if (pos_ + 1 < chars_.size() && chars_[pos_] == U'-' && chars_[pos_ + 1] != U']') {
        ++pos_;
        MVD_TRY_LET(hi, read_item_char());
        if (hi < lo) {
          return base::fail(fmt::format("reversed range {}-{}", written(lo), written(hi)));
        }
        cls.ranges.push_back({lo, hi});
      } else {
        cls.ranges.push_back({lo, lo});
      }
    }
  }

  // One character of a class: a backslash stands for the character after it.
  base::Result<char32_t> read_item_char() {
    if (pos_ == chars_.size()) return base::fail("unterminated [");
    const char32_t c = chars_[pos_++];
    if (c != U'\\') return c;
    if (pos_ == chars_.size()) return base::fail("trailing backslash");
    return chars_[pos_++];
  }

  std::u32string chars_;
  std::size_t pos_ = 0;
};

bool token_matches(const GlobToken& token, char32_t c) {
  if (const auto* literal = std::get_if<Literal>(&token)) return literal->c == c;
  if (std::holds_alternative<AnyChar>(token)) return true;
  if (const auto* cls = std::get_if<Class>(&token)) {
    bool inside = false;
    for (const auto& range : cls->ranges) {
      if (c >= range.lo && c <= range.hi) {
        inside = true;
        break;
      }
    }
    return inside != cls->negated;
  }
  return false;
}

}  // namespace

base::Result<GlobPattern> compile_glob(std::string_view pattern) {
  MVD_TRY_LET(tokens, Compiler(pattern).run());
  return GlobPattern{std::string(pattern), std::move(tokens)};
}

bool glob_matches(const GlobPattern& pattern, std::string_view text) {
  const std::u32string chars = units_of(text);
  const auto& tokens = pattern.tokens;
  std::size_t t = 0, i = 0;
  // The most recent "*": the token after it, and where its run ends so far. Only this
  // one is ever resumed, which keeps matching linear in text times tokens.
  bool have_run = false;
  std::size_t run_next = 0, run_end = 0;
  while (i < chars.size()) {
    if (t < tokens.size() && std::holds_alternative<AnyRun>(tokens[t])) {
      have_run = true;
      run_next = ++t;
      run_end = i;
    } else if (t < tokens.size() && token_matches(tokens[t], chars[i])) {
      ++t;
      ++i;
    } else if (have_run) {
      i = ++run_end;
      t = run_next;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && std::holds_alternative<AnyRun>(tokens[t])) ++t;
  return t == tokens.size();
}

}  // namespace mvd::core
