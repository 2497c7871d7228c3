#pragma once
// Unicode character properties and case mapping, answered by ICU so that every part of
// the program agrees on one version of the Unicode tables.

#include <string>
#include <string_view>

namespace mvd::base {

// The two-letter general categories of Unicode.
enum class GeneralCategory {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};

GeneralCategory general_category(char32_t c);
std::string_view general_category_name(GeneralCategory category);  // "Lu", "Zs", …

bool is_white_space(char32_t c);      // the White_Space property
bool is_alphabetic(char32_t c);       // the Alphabetic property
bool is_numeric(char32_t c);          // general categories Nd, Nl and No
bool is_alphanumeric(char32_t c);     // alphabetic or numeric
bool is_grapheme_extend(char32_t c);  // the Grapheme_Extend property

// Printable in messages: not a control, format, surrogate, private-use or unassigned
// character, not a line or paragraph separator, and not a space other than U+0020.
bool is_printable(char32_t c);

// The full lower-case mapping of one character, which may be several characters
// (U+0130 gives "i" and U+0307).
std::string to_lower(char32_t c);

// The lower-case form of a whole text: full mappings, and a capital sigma at the end of a
// word becomes the final sigma. Invalid UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view text);

// Only the ASCII letters A to Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace mvd::base
