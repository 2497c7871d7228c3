#pragma once
// Texts as runs of words: what accessible names and found texts are compared by.

#include <string>
#include <string_view>

namespace mvd::base {

// The words of the text (split on Unicode white space) joined by one space each, so that
// runs of white space become one space and white space at either end disappears.
std::string collapse_whitespace(std::string_view text);

}  // namespace mvd::base
