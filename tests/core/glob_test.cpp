/*
 * Tests the two-step glob API: compile_glob turns a pattern into a value holding its source text
 * and a token list, and glob_matches then tests a whole text against those tokens. Cases cover
 * stars, question marks, bracket classes with ranges and negation, backslash escapes, and
 * multi-byte characters against bytes that are not UTF-8. They also cover the exact compile error
 * messages and the merging of runs of stars into one token.
 */
#include "core/glob.h"

#include <gtest/gtest.h>

namespace mvd::core {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

// Every pattern here must compile, and a match covers the whole text, so "a*" fails on "ba". Only
// ! negates a class, so in "[^a]" the caret is a member. A ] right after [ or [! is a member, and
// a - at either end of a class is literal.
constexpr MatchCase kMatchCases[] = {
    {"", "", true},
    {"", "a", false},
    {"*", "", true},
    {"*", "any text/with.dots and spaces", true},
    {"**", "", true},
    {"a*", "a", true},
    {"a*", "abc", true},
    {"a*", "ba", false},
    {"*.exe", "chrome.exe", true},
    {"*.exe", "chrome.EXE", false},
    {"?", "a", true},
    {"?", "\xC3\xA9", true},  // one character of two bytes
    {"?", "", false},
    {"?", "ab", false},
    {"a*b", "aXbYb", true},
    {"a*b", "aXbY", false},
    {"a*b*c", "abc", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "aXcYb", false},
    {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "bx", false},
    {"[!a-c]x", "x", false},
    {"[^a]", "^", true},
    {"[^a]", "a", true},
    {"[^a]", "b", false},
    {"[]]", "]", true},
    {"[!]]", "a", true},
    {"[!]]", "]", false},
    {"[]-a]", "^", true},
    {"[]-a]", "b", false},
    {"[a-]", "a", true},
    {"[a-]", "-", true},
    {"[a-]", "b", false},
    {"[a-]]", "-]", true},
    {"[a-]]", "a", false},
    {"[-a]", "-", true},
    {"\\*", "*", true},
    {"\\*", "x", false},
    {"[\\]-a]", "_", true},
    {"[*?[]", "[", true},
    {"web-?", "web-1", true},
    {"[a-c]*", "beta", true},
    {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
    // A byte that is not UTF-8 is a unit of its own: it equals only the same byte, never
    // another invalid byte nor a real U+FFFD, and an invalid sequence is one unit a byte.
    {"\x80", "\x80", true},
    {"\x80", "\x81", false},
    {"\x80", "\xEF\xBF\xBD", false},
    {"\xEF\xBF\xBD", "\x80", false},
    {"\xEF\xBF\xBD", "\xEF\xBF\xBD", true},
    {"\\\xFF", "\xFF", true},
    {"a*\xFF", "abc\xFE\xFF", true},
    {"a*\xFF", "abc\xFE", false},
    {"?", "\xE2\x82", false},
    {"??", "\xE2\x82", true},
    {"\xE2\x82", "\xE2\x82", true},
    {"\xE2\x82", "\xE2\x83", false},
    {"[\x80-\x8F]", "\x85", true},
    {"[\x80-\x8F]", "\x90", false},
    {"[\x80-\x8F]", "\xEF\xBF\xBD", false},
    {"[!\x80]", "\x81", true},
    {"[!\x80]", "\x80", false},
};

TEST(Glob, MatchesWholeTexts) {
  for (const auto& c : kMatchCases) {
    auto pattern = compile_glob(c.pattern);
    // ASSERT ends the test at the first pattern that does not compile and shows its message, so no
    // later case runs.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(glob_matches(*pattern, c.text), c.matches) << c.pattern << " against " << c.text;
  }
}

struct ErrorCase {
  std::string_view pattern;
  std::string_view message;
};

// A ] straight after [ or [! is taken as a member, which is why "[]" and "[!]" are unterminated.
// "[z-a][" shows that the first error met is the one reported. Ranges whose ends are bytes that
// are not UTF-8 are checked for order too.
constexpr ErrorCase kErrorCases[] = {
    {"\\", "trailing backslash"},
    {"a\\", "trailing backslash"},
    {"[a\\", "trailing backslash"},
    {"[a-\\", "trailing backslash"},
    {"[abc", "unterminated ["},
    {"[", "unterminated ["},
    {"[]", "unterminated ["},
    {"[!]", "unterminated ["},
    {"[!", "unterminated ["},
    {"[a-", "unterminated ["},
    {"[z-a]", "reversed range z-a"},
    {"[\xC3\xA9-a]", "reversed range \xC3\xA9-a"},
    {"[z-a][", "reversed range z-a"},
    {"[\x81-\x80]", "reversed range \x81-\x80"},
    {"[\x80-a]", "reversed range \x80-a"},
};

TEST(Glob, ReportsCompileErrors) {
  for (const auto& c : kErrorCases) {
    auto pattern = compile_glob(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern;
    EXPECT_EQ(pattern.error().message, c.message) << c.pattern;
  }
}

TEST(Glob, KeepsSourceAndMergesRuns) {
  using namespace glob_token;
  // The two stars collapse into one AnyRun token while source keeps the pattern as written, so
  // "a**b" and "a*b" differ only in source.
  auto merged = compile_glob("a**b");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->source, "a**b");
  EXPECT_EQ(merged->tokens, (std::vector<GlobToken>{Literal{U'a'}, AnyRun{}, Literal{U'b'}}));
  EXPECT_EQ(merged->tokens, compile_glob("a*b")->tokens);

  auto cls = compile_glob("[!a-c\\-x]");
  ASSERT_TRUE(cls);
  // The escaped dash becomes a one-character range rather than joining a-c to x. Single characters
  // are stored as ranges of one, and true marks the negation.
  EXPECT_EQ(cls->tokens, (std::vector<GlobToken>{Class{{{U'a', U'c'}, {U'-', U'-'}, {U'x', U'x'}}, true}}));
  EXPECT_TRUE(compile_glob("")->tokens.empty());
}

}  // namespace
}  // namespace mvd::core
