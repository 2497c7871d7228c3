#include "base/lossy_utf8.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

struct Case {
  std::string_view input;
  std::string_view want;
};
constexpr Case kCases[] = {
    {"", ""},
    {"plain ascii", "plain ascii"},
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
    {"\xC3", "\xEF\xBF\xBD"},                          // cut short at the end
    {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},              // one replacement for the whole prefix
    {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong lead byte
    {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
};

TEST(LossyUtf8, ReplacesEachInvalidSubpart) {
  for (const auto& c : kCases) EXPECT_EQ(lossy_utf8(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace mvd::base
