/*
 * Checks the base64 encoder and decoder on the standard test vectors, on every byte value and on
 * malformed text. It also checks that the checked decoder names the kind of each fault and the
 * index where it is found. Both decoders report failure through their return value rather than by
 * throwing.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

// Each vector is encoded and then decoded back, so both directions are checked. The lengths 0 to 6
// cover groups that need no padding, one pad character and two.
TEST(Base64, EncodesTheRfcVectors) {
  struct Case { const char* plain; const char* encoded; };
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(std::string_view(c.plain)), c.encoded);
    auto back = base64_decode(c.encoded);
    ASSERT_TRUE(back) << c.encoded;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
  }
}

TEST(Base64, EncodesEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const auto text = base64_encode(all);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  // 256 bytes make 85 full groups of three and one leftover byte, so the text ends in a group with
  // two pad characters. Adding 4 to the literal compares against its last four characters.
  EXPECT_EQ(text.substr(text.size() - 4), "/P3+/w==" + 4);
  EXPECT_EQ(base64_decode(text), all);
}

TEST(Base64, RefusesWhatIsNotBase64) {
  // Covers a wrong length, too much padding, a symbol outside the alphabet, data after padding,
  // and padding inside a group.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "Z=g="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace mvd::base

namespace mvd::base {
namespace {

TEST(Base64Checked, DecodesOrNamesTheFault) {
  struct Case {
    std::string_view input;
    std::string_view want;  // the decoded bytes, or the fault with "!" in front
  };
  // Fault positions are zero-based input indexes. 'l' in "aGl=" leaves set bits below the two
  // decoded bytes, and so does 'R' in "aR==" below the one decoded byte.
  const Case cases[] = {
      {"", ""},
      {"aGk=", "hi"},
      {"aGk", "!invalid length at 3"},
      {"aGk*", "!invalid symbol at 3"},
      {"a===", "!invalid padding length at 1"},
      {"aG=k", "!invalid symbol at 3"},
      {"aGl=", "!non-zero trailing bits at 2"},
      {"aR==", "!non-zero trailing bits at 1"},
      {"aGk=aGk=", "!invalid symbol at 3"},
  };
  for (const auto& c : cases) {
    auto got = base64_decode_checked(c.input);
    // A success is compared as its decoded text and a failure as "!" plus its message, so one
    // table holds both outcomes.
    const std::string text = got ? *got : "!" + got.error().message;
    EXPECT_EQ(text, c.want) << c.input;
  }
}

}  // namespace
}  // namespace mvd::base
