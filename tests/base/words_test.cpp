#include "base/words.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

TEST(CollapseWhitespace, JoinsWordsByOneSpace) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"   \t\n", ""},
      {"OK", "OK"},
      {"\n  Sign \n\n  in  ", "Sign in"},
      {"a\xC2\xA0" "b", "a b"},           // no-break space
      {"a\xE2\x80\x83\xE3\x80\x80" "b", "a b"},  // em space, ideographic space
      {"caf\xC3\xA9  au lait", "caf\xC3\xA9 au lait"},
      {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},  // zero width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace mvd::base
