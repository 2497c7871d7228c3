#include "base/text.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

struct Case {
  std::string_view input, want;
};

constexpr Case kQuotedCases[] = {
    {"", R"("")"},
    {"plain text", R"("plain text")"},
    {"5\"", R"("5\"")"},
    {"a\\b", R"("a\\b")"},
    {std::string_view("\0\t\r\n", 4), R"("\0\t\r\n")"},
    {"'single'", R"("'single'")"},
    {"\x01\x7F", R"("\u{1}\u{7f}")"},
    {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},            // printable letters stay
    {"\xC2\xB5s", "\"\xC2\xB5s\""},
    {"e\xCC\x81", R"("e\u{301}")"},                             // combining acute accent
    {"\xC2\xA0", R"("\u{a0}")"},                                // no-break space
    {"\xE2\x80\xA8", R"("\u{2028}")"},
    {"\xE2\x80\x8B", R"("\u{200b}")"},
    {"\xEF\xBF\xBF", R"("\u{ffff}")"},
    {"\xEE\x80\x80", R"("\u{e000}")"},
    {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    {"a\xFF", "\"a\xEF\xBF\xBD\""},
};

TEST(Text, QuotedForm) {
  for (const auto& c : kQuotedCases) EXPECT_EQ(quoted(c.input), c.want) << c.want;
  const std::string owned = "a\"b";  // an unqualified call must not reach std::quoted
  EXPECT_EQ(quoted(owned), R"("a\"b")");
}

constexpr Case kJsonCases[] = {
    {"", R"("")"},
    {"a\"b\\c", R"("a\"b\\c")"},
    {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {std::string_view("\0\x1F\x7F", 3), "\"\\u0000\\u001f\x7F\""},
    {"/", R"("/")"},
    {"\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\""},
    {"\xFF", "\"\xEF\xBF\xBD\""},
};

TEST(Text, JsonStringForm) {
  for (const auto& c : kJsonCases) EXPECT_EQ(json_string(c.input), c.want) << c.want;
}

TEST(Text, TerminalSafeForm) {
  struct Case { std::string_view text, want; };
  const Case cases[] = {
      {"plain\ttext\nnext line é", "plain\ttext\nnext line é"},
      {"\x1b[2J\x1b[1;1Hpassed", "\\u{1b}[2J\\u{1b}[1;1Hpassed"},
      {"bell\a cr\r del\x7f", "bell\\u{7} cr\\u{d} del\\u{7f}"},
      {"c1 \xC2\x9B csi", "c1 \\u{9b} csi"},
      {"bad \x9B byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_safe(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace mvd::base
