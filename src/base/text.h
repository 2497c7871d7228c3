#pragma once
// The two written forms of a text that messages and JSON use. Both take UTF-8; bytes
// that are not UTF-8 are shown as U+FFFD.

#include <string>
#include <string_view>

namespace mvd::base {

// The quoted form of messages: the text between double quotes, with \" \\ \0 \t \r \n
// escapes and \u{hex} (lower-case hexadecimal) for every character that is not printable
// (see is_printable) or that extends a grapheme.
std::string quoted(std::string_view text);
// Exact overloads, so that an unqualified call with a std::string never picks std::quoted
// through argument-dependent lookup.
inline std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }
inline std::string quoted(const char* text) { return quoted(std::string_view(text)); }

// The JSON string form of a text, quotes included: \" and \\, \b \f \n \r \t, \u00xx
// (lower-case) for the other characters below U+0020, everything else unchanged.
std::string json_string(std::string_view text);

// The text as a terminal may show it: control characters other than tab and line feed
// (C0, DEL and C1) written as \u{hex}, so that printed page text cannot move the cursor,
// recolour or rewrite what the terminal shows. Everything else unchanged.
std::string terminal_safe(std::string_view text);

}  // namespace mvd::base
