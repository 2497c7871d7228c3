#pragma once
// Text helpers shared by every message: the quoted form and the JSON string form.

#include <string>
#include <string_view>

namespace mvd::base {

// The quoted form of messages: the text between double quotes, with \" \\ \0 \t \r \n
// escapes and \u{hex} for characters that are not printable or extend a grapheme.
std::string quoted(std::string_view text);

// The JSON string form of a text, quotes included.
std::string json_string(std::string_view text);

}  // namespace mvd::base
