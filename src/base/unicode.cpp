/*
 * Answers Unicode property and case questions through ICU and maps the answers onto the program's
 * own GeneralCategory values and helpers. Category-based tests such as is_numeric and is_printable
 * build on general_category. Lower-casing converts UTF-8 to UTF-16 for ICU and back again.
 * trim_white_space walks the text one UTF-8 character at a time from each end, so it never cuts a
 * multi-byte character in two.
 */
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <cstddef>

#include "base/utf8.h"

namespace mvd::base {

// ICU's unassigned category, and any category value not listed, falls to the default and becomes
// Cn.
GeneralCategory general_category(char32_t c) {
  switch (static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)))) {
    case U_UPPERCASE_LETTER: return GeneralCategory::Lu;
    case U_LOWERCASE_LETTER: return GeneralCategory::Ll;
    case U_TITLECASE_LETTER: return GeneralCategory::Lt;
    case U_MODIFIER_LETTER: return GeneralCategory::Lm;
    case U_OTHER_LETTER: return GeneralCategory::Lo;
    case U_NON_SPACING_MARK: return GeneralCategory::Mn;
    case U_COMBINING_SPACING_MARK: return GeneralCategory::Mc;
    case U_ENCLOSING_MARK: return GeneralCategory::Me;
    case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::Nd;
    case U_LETTER_NUMBER: return GeneralCategory::Nl;
    case U_OTHER_NUMBER: return GeneralCategory::No;
    case U_CONNECTOR_PUNCTUATION: return GeneralCategory::Pc;
    case U_DASH_PUNCTUATION: return GeneralCategory::Pd;
    case U_START_PUNCTUATION: return GeneralCategory::Ps;
    case U_END_PUNCTUATION: return GeneralCategory::Pe;
    case U_INITIAL_PUNCTUATION: return GeneralCategory::Pi;
    case U_FINAL_PUNCTUATION: return GeneralCategory::Pf;
    case U_OTHER_PUNCTUATION: return GeneralCategory::Po;
    case U_MATH_SYMBOL: return GeneralCategory::Sm;
    case U_CURRENCY_SYMBOL: return GeneralCategory::Sc;
    case U_MODIFIER_SYMBOL: return GeneralCategory::Sk;
    case U_OTHER_SYMBOL: return GeneralCategory::So;
    case U_SPACE_SEPARATOR: return GeneralCategory::Zs;
    case U_LINE_SEPARATOR: return GeneralCategory::Zl;
    case U_PARAGRAPH_SEPARATOR: return GeneralCategory::Zp;
    case U_CONTROL_CHAR: return GeneralCategory::Cc;
    case U_FORMAT_CHAR: return GeneralCategory::Cf;
    case U_SURROGATE: return GeneralCategory::Cs;
    case U_PRIVATE_USE_CHAR: return GeneralCategory::Co;
    default: return GeneralCategory::Cn;
  }
}

std::string_view general_category_name(GeneralCategory category) {
  // The table is indexed by the enumerator's position, so its 30 entries must stay in the order in
  // which GeneralCategory declares them.
  static constexpr std::array<std::string_view, 30> kNames = {
      "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
      "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  return kNames[static_cast<std::size_t>(category)];
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_grapheme_extend(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

bool is_numeric(char32_t c) {
  const auto category = general_category(c);
  return category == GeneralCategory::Nd || category == GeneralCategory::Nl || category == GeneralCategory::No;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_printable(char32_t c) {
  // Values above U+10FFFF are not code points, so they are refused before ICU is asked about them.
  if (c > 0x10FFFF) return false;
  switch (general_category(c)) {
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Cs:
    case GeneralCategory::Co:
    case GeneralCategory::Cn:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
      return false;
    case GeneralCategory::Zs:
      // Of the space separators only U+0020 passes; a no-break space, for example, is category Zs
      // and is refused.
      return c == U' ';
    default:
      return true;
  }
}

namespace {

// Root-locale full lower-casing of UTF-16 text (the context rules of the final sigma
// apply within the text given).
std::string lower_utf16(const std::u16string& source) {
  // Empty input returns an empty string without calling ICU.
  if (source.empty()) return {};
  // Lower-casing grows a text by at most three times (one unit to three).
  std::u16string lowered(source.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                   reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()), "",
                   &status);
  // If ICU reports any error, the input comes back unlowered, only converted back to UTF-8.
  if (U_FAILURE(status)) return utf16_to_utf8(source);
  // ICU returns the number of UTF-16 units it wrote, and the buffer is cut to that length.
  lowered.resize(static_cast<std::size_t>(length));
  return utf16_to_utf8(lowered);
}

}  // namespace

// The character is lowered with no surrounding text, so a context rule such as the final sigma
// sees no preceding letter and does not apply.
std::string to_lower(char32_t c) { return lower_utf16(utf8_to_utf16(encode_utf8(c))); }

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  // For pure ASCII the full Unicode mapping lowers only A to Z, so the byte-wise loop gives the
  // same result without the UTF-16 round trip.
  if (ascii) return ascii_lower(text);
  return lower_utf16(utf8_to_utf16(text));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    // decode_utf8_at moves next past the character it reads; begin advances only when that
    // character is white space.
    if (!is_white_space(decode_utf8_at(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t after = start;
    const char32_t c = decode_utf8_at(text, after);
    // If decoding from start does not end exactly at end, the last bytes are not one well-formed
    // character and trimming stops there. For example, U+3000 is E3 80 80: start steps back two
    // bytes to E3, decoding ends at end, and end moves to start.
    if (after != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace mvd::base
