/*
 * Feeds Uuid::parse every accepted text form of one UUID plus near misses that must be refused.
 * The accepted forms are hyphenated in either case, bare hex, braced hyphenated and urn:uuid:
 * prefixed. Each accepted form must print back as the same lowercase hyphenated text.
 */
#include <gtest/gtest.h>

#include "base/uuid.h"

namespace mvd::base {
namespace {

TEST(UuidParse, TakesEveryTextFormAndNothingElse) {
  constexpr std::string_view kWant = "0193c0de-0000-7abc-8def-00000000000a";
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Braces and the urn prefix wrap only the hyphenated form. A wrong length, a hyphen missing or
  // replaced, a non-hex digit, an unmatched brace or a leading space each fails.
  const Case cases[] = {
      {"0193c0de-0000-7abc-8def-00000000000a", true},
      {"0193C0DE-0000-7ABC-8DEF-00000000000A", true},
      {"0193c0de00007abc8def00000000000a", true},
      {"{0193c0de-0000-7abc-8def-00000000000a}", true},
      {"{0193c0de00007abc8def00000000000a}", false},
      {"urn:uuid:0193c0de-0000-7abc-8def-00000000000a", true},
      {"URN:UUID:0193c0de-0000-7abc-8def-00000000000a", true},
      {"", false},
      {"0193c0de-0000-7abc-8def-00000000000", false},
      {"0193c0de-0000-7abc-8def-00000000000a0", false},
      {"0193c0de00007abc-8def-00000000000a", false},
      {"0193c0de-0000-7abc-8def_00000000000a", false},
      {"0193c0dg-0000-7abc-8def-00000000000a", false},
      {"{0193c0de-0000-7abc-8def-00000000000a", false},
      {"urn:uuid:0193c0de00007abc8def00000000000a", false},
      {" 0193c0de-0000-7abc-8def-00000000000a", false},
  };
  for (const auto& c : cases) {
    auto id = Uuid::parse(c.text);
    EXPECT_EQ(id.has_value(), c.ok) << c.text;
    // Compared only when both agree, so a wrongly accepted or refused case reports just the
    // has_value mismatch.
    if (id && c.ok) {
      EXPECT_EQ(id->to_string(), kWant) << c.text;
    }
  }
  // A freshly generated id must survive a round trip through its own text form.
  auto fresh = Uuid::v7();
  EXPECT_EQ(Uuid::parse(fresh.to_string()), fresh);
}

}  // namespace
}  // namespace mvd::base
