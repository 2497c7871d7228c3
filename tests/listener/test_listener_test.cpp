// The test listener's own parsing, which later tests of the runner rely on.

#include <gtest/gtest.h>

#include "support/agent_listener.h"

namespace mvd::test {
namespace {

// The body has a preamble before the first delimiter, and a "--" line inside the second part that
// is not the delimiter. Only the two parts between delimiters come back, and that stray line stays
// in the second part's body.
TEST(TestListener, SplitsMultipartBodies) {
  const std::string body =
      "preamble\r\n--b0undary\r\n"
      "Content-Disposition: form-data; name=\"results\"\r\n"
      "Content-Type: application/json\r\n\r\n"
      "[1,2]\r\n--b0undary\r\n"
      "Content-Disposition: form-data; name=\"a\\\"b\"; filename=\"x-0\"\r\n"
      "Content-Type: image/png\r\n\r\n"
      "\x89PNG\r\n--not-the-boundary\r\n--b0undary--\r\n";
  // The boundary parameter is quoted, so its quotes have to be stripped before delimiters can
  // match.
  auto parts = parse_multipart("multipart/form-data; boundary=\"b0undary\"", body);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "results");
  EXPECT_EQ(parts[0].filename, std::nullopt);
  EXPECT_EQ(parts[0].content_type, "application/json");
  EXPECT_EQ(parts[0].body, "[1,2]");
  // The escaped quote inside the quoted name comes back unescaped.
  EXPECT_EQ(parts[1].name, "a\"b");
  EXPECT_EQ(parts[1].filename, "x-0");
  EXPECT_EQ(parts[1].body, "\x89PNG\r\n--not-the-boundary");

  // A non-multipart type, or multipart without a boundary, gives no parts rather than an error.
  EXPECT_TRUE(parse_multipart("application/json", body).empty());
  EXPECT_TRUE(parse_multipart("multipart/form-data", body).empty());
}

TEST(TestListener, FindsHeadersWithoutRegardToCase) {
  RecordedRequest request;
  request.headers = {{"content-type", "a/b"}, {"Content-Type", "c/d"}};
  // The two stored names differ only in case, and the lookup returns the first of them.
  EXPECT_EQ(request.header("CONTENT-TYPE"), "a/b");
  EXPECT_EQ(request.header("Accept"), std::nullopt);
}

}  // namespace
}  // namespace mvd::test
