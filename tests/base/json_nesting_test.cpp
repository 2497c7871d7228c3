/*
 * Checks json_nesting_reaches against a limit of 128. Only brackets and braces outside string
 * literals count, and an escaped quote does not end a string. Closing brackets that come before
 * any opening one do not lower the depth.
 */
#include "base/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace mvd::base {
namespace {

TEST(JsonNesting, CountsOnlyStructureOutsideStrings) {
  struct Case {
    std::string text;
    bool reaches;
  };
  // 127 levels stay under the limit and 128 reach it. Objects and arrays count together toward the
  // same depth.
  const Case cases[] = {
      {std::string(127, '[') + std::string(127, ']'), false},
      {std::string(128, '[') + std::string(128, ']'), true},
      {std::string(64, '{') + std::string(64, '['), true},
      {"{\"a\":\"" + std::string(300, '[') + "\"}", false},
      {R"({"a":"\"[[[[["})", false},
      // Stray closing brackets do not buy room for deeper nesting later.
      {std::string(50, ']') + std::string(128, '['), true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_nesting_reaches(c.text, 128), c.reaches) << c.text.substr(0, 20);
}

}  // namespace
}  // namespace mvd::base
