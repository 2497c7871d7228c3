/*
 * Checks the UTF-8 helpers against fixed byte strings. It covers decoding to UTF-32 with U+FFFD
 * replacement, validity testing and repair, and encoding single code points and strings. It also
 * covers conversion to and from UTF-16, where an unpaired surrogate also becomes U+FFFD.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

// Both views point at string literals with static storage, which lets kDecodeCases stay constexpr.
struct DecodeCase {
  std::string_view input;
  std::u32string_view want;
};

// Each maximal invalid subpart becomes one U+FFFD; the byte that broke a sequence is
// read again as the start of the next one.
constexpr DecodeCase kDecodeCases[] = {
    {"", U""},
    {"abc", U"abc"},
    {"\xC3\xA9", U"\u00E9"},
    {"\xE2\x82\xAC", U"\u20AC"},
    {"\xF0\x9F\x98\x80", U"\U0001F600"},
    {"\xEF\xBF\xBD", U"\uFFFD"},
    {"\x80", U"\uFFFD"},
    {"a\xFFz", U"a\uFFFDz"},
    {"\xC0\xAF", U"\uFFFD\uFFFD"},              // overlong lead bytes are never valid
    {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
    {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},    // a surrogate
    {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    {"\xE2\x82", U"\uFFFD"},                    // truncated: one replacement
    {"\xE2\x82z", U"\uFFFDz"},
    {"\xF0\x9F\x98", U"\uFFFD"},
    {"\xF0\x9F\x98\xC3\xA9", U"\uFFFD\u00E9"},
};

// The input is printed through an std::string copy so that a failing case shows its raw bytes
// escaped.
TEST(Utf8, DecodesWithReplacement) {
  for (const auto& c : kDecodeCases) {
    EXPECT_EQ(decode_utf8(c.input), c.want) << testing::PrintToString(std::string(c.input));
  }
}

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_EQ(make_valid_utf8("ok"), "ok");
  // The lone \xFF gives one replacement, and the truncated \xE2\x82 at the end gives one more. The
  // result is 'a' followed by two three-byte encodings of U+FFFD.
  EXPECT_EQ(make_valid_utf8("a\xFF\xE2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, EncodesAndReplacesWhatIsNotAScalarValue) {
  EXPECT_EQ(encode_utf8(U'a'), "a");
  EXPECT_EQ(encode_utf8(U'\u00B5'), "\xC2\xB5");
  EXPECT_EQ(encode_utf8(U'\u20AC'), "\xE2\x82\xAC");
  EXPECT_EQ(encode_utf8(U'\U0010FFFF'), "\xF4\x8F\xBF\xBF");
  // 0xD800 is a surrogate and 0x110000 lies above U+10FFFF. Neither is a scalar value, so each is
  // encoded as EF BF BD.
  EXPECT_EQ(encode_utf8(char32_t{0xD800}), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(char32_t{0x110000}), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Utf8, ConvertsToAndFromUtf16) {
  EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
  EXPECT_EQ(utf8_to_utf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(utf16_to_utf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  // The trailing 0 only ends the array and is not part of the expected text. The high surrogate
  // 0xD83D is followed by 'y' rather than a low surrogate, so it alone is replaced and 'y'
  // survives.
  const char16_t lone_high[] = {u'x', 0xD83D, u'y', 0};
  EXPECT_EQ(utf16_to_utf8(lone_high), "x\xEF\xBF\xBDy");
  const char16_t lone_low_at_end[] = {u'x', 0xDE00, 0};
  EXPECT_EQ(utf16_to_utf8(lone_low_at_end), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace mvd::base
