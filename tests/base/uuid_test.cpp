/*
 * Checks the v7 UUID generator and the parser. For generation it covers the version and variant
 * bits, the lowercase text form, and strict growth of successive ids both as values and as text.
 * It also checks the Unix millisecond count embedded in the first bytes. A separate block checks
 * that parse round-trips an id, lowercases uppercase input and refuses malformed text.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <regex>

namespace mvd::base {
namespace {

TEST(Uuid, V7HasVersionVariantAndTextForm) {
  const auto id = Uuid::v7();
  // The high nibble of byte 6 holds the version, 7. The top two bits of byte 8 hold the variant,
  // binary 10, that is 2.
  EXPECT_EQ(id.bytes[6] >> 4, 7);
  EXPECT_EQ(id.bytes[8] >> 6, 2);
  const std::string text = id.to_string();
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << text;
}

TEST(Uuid, V7StrictlyIncreasesWithinTheProcess) {
  // Far more ids than fit in one millisecond's counter, so the borrow path runs too.
  auto last = Uuid::v7();
  for (int i = 0; i < 20000; ++i) {
    const auto next = Uuid::v7();
    ASSERT_LT(last, next) << i;
    // The text comparison proves that text order agrees with value order, so sorting the strings
    // sorts the ids.
    ASSERT_LT(last.to_string(), next.to_string());
    last = next;
  }
}

TEST(Uuid, V7CarriesTheCurrentMillisecond) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto id = Uuid::v7();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::uint64_t ms = 0;
  // The first six bytes are the millisecond count, big-endian. For example, bytes 00 00 01 93 c0
  // de accumulate to 0x0193c0de.
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | id.bytes[i];
  // before and after bracket the call, so the embedded count must fall within them even across a
  // millisecond boundary.
  EXPECT_GE(static_cast<long long>(ms), before);
  EXPECT_LE(static_cast<long long>(ms), after);
}

}  // namespace
}  // namespace mvd::base

namespace mvd::base {
namespace {

TEST(Uuid, ParsesTheHyphenatedForm) {
  const auto id = Uuid::v7();
  EXPECT_EQ(Uuid::parse(id.to_string()), id);
  EXPECT_EQ(Uuid::parse("0191E0C6-0000-7000-8000-00000000000A")->to_string(), "0191e0c6-0000-7000-8000-00000000000a");
  for (const char* bad : {"", "0191e0c6000070008000000000000000000a", "0191e0c6-0000-7000-8000-00000000000g",
                          "0191e0c6-0000-7000-8000-00000000000a0"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

}  // namespace
}  // namespace mvd::base
