#pragma once
// Glob patterns matched against a whole text: "*" any run, "?" any one character,
// bracket classes with ranges (negated by a leading "!") and backslash escapes.
// Characters are Unicode scalar values compared by code point; nothing is folded. A byte
// that is not part of valid UTF-8 is a unit of its own (above U+10FFFF, in byte order)
// that equals only the same byte, never another invalid byte.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace mvd::core {

struct CharRange {
  char32_t lo = 0;
  char32_t hi = 0;
  friend bool operator==(const CharRange&, const CharRange&) = default;
};

namespace glob_token {
struct Literal {
  char32_t c = 0;
  friend bool operator==(const Literal&, const Literal&) = default;
};
struct AnyChar {
  friend bool operator==(const AnyChar&, const AnyChar&) = default;
};
struct AnyRun {
  friend bool operator==(const AnyRun&, const AnyRun&) = default;
};
struct Class {
  std::vector<CharRange> ranges;  // never empty
  bool negated = false;
  friend bool operator==(const Class&, const Class&) = default;
};
}  // namespace glob_token

using GlobToken = std::variant<glob_token::Literal, glob_token::AnyChar, glob_token::AnyRun, glob_token::Class>;

// A compiled pattern; immutable, so it may be matched from many threads at once.
struct GlobPattern {
  std::string source;  // exactly as written, for writing it back
  std::vector<GlobToken> tokens;
  friend bool operator==(const GlobPattern&, const GlobPattern&) = default;
};

// The compiled pattern, or "trailing backslash", "unterminated [" or
// "reversed range {lo}-{hi}".
base::Result<GlobPattern> compile_glob(std::string_view pattern);

// Whether the whole text matches the whole pattern.
bool glob_matches(const GlobPattern& pattern, std::string_view text);

}  // namespace mvd::core
