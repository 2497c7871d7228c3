#include "base/unicode.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

struct PropertyCase {
  char32_t c;
  std::string_view category;
  bool white_space, alphabetic, numeric, grapheme_extend, printable;
};

constexpr PropertyCase kPropertyCases[] = {
    {U'a', "Ll", false, true, false, false, true},
    {U'Z', "Lu", false, true, false, false, true},
    {U'7', "Nd", false, false, true, false, true},
    {U'\u00BD', "No", false, false, true, false, true},   // vulgar fraction one half
    {U'\u2163', "Nl", false, true, true, false, true},    // roman numeral four
    {U' ', "Zs", true, false, false, false, true},
    {U'\u00A0', "Zs", true, false, false, false, false},
    {U'\u3000', "Zs", true, false, false, false, false},
    {U'\t', "Cc", true, false, false, false, false},
    {U'\u0085', "Cc", true, false, false, false, false},
    {U'\u2028', "Zl", true, false, false, false, false},
    {U'\u2029', "Zp", true, false, false, false, false},
    {U'\u200B', "Cf", false, false, false, false, false},  // zero width space is not White_Space
    {U'\u0301', "Mn", false, false, false, true, true},
    {U'\u200C', "Cf", false, false, false, true, false},  // zero width non-joiner
    {U'\uE000', "Co", false, false, false, false, false},
    {U'\uFFFF', "Cn", false, false, false, false, false},
    {U'\u00B5', "Ll", false, true, false, false, true},
    {U'\U0001F600', "So", false, false, false, false, true},
};

TEST(Unicode, AnswersCharacterProperties) {
  for (const auto& c : kPropertyCases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(general_category_name(general_category(c.c)), c.category);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric);
    EXPECT_EQ(is_grapheme_extend(c.c), c.grapheme_extend);
    EXPECT_EQ(is_printable(c.c), c.printable);
  }
  EXPECT_EQ(general_category(char32_t{0xD800}), GeneralCategory::Cs);
}

struct LowerCase {
  std::string_view input, want;
};

constexpr LowerCase kLowerCases[] = {
    {"", ""},
    {"Hello World", "hello world"},
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                 // ÉTÉ -> été
    {"\xC4\xB0", "i\xCC\x87"},                                   // İ -> i + combining dot
    {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},   // ΣΑΣ -> σας (final sigma)
    {"\xCE\xA3", "\xCF\x83"},                                    // a lone Σ is not final
    {"A\xFF", "a\xEF\xBF\xBD"},
};

TEST(Unicode, LowersWholeTexts) {
  for (const auto& c : kLowerCases) EXPECT_EQ(to_lower(c.input), c.want) << c.input;
}

TEST(Unicode, LowersOneCharacter) {
  EXPECT_EQ(to_lower(U'A'), "a");
  EXPECT_EQ(to_lower(U'1'), "1");
  EXPECT_EQ(to_lower(U'\u0130'), "i\xCC\x87");
  EXPECT_EQ(to_lower(U'\u03A3'), "\xCF\x83");
  EXPECT_EQ(ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
}

TEST(Unicode, TrimsWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space(" \t\n"), "");
  EXPECT_EQ(trim_white_space(" 5m "), "5m");
  EXPECT_EQ(trim_white_space("\xC2\xA0x y\xE3\x80\x80\xC2\x85"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space stays
  EXPECT_EQ(trim_white_space("x\xA0"), "x\xA0");                  // a stray byte is not a space
}

}  // namespace
}  // namespace mvd::base
