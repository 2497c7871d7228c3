#pragma once
// A look at JSON text before it is parsed: how deep its arrays and objects nest, so that
// text from another process that nests absurdly deep is refused instead of parsed.

#include <cstddef>
#include <string_view>

namespace mvd::base {

// Whether the text nests arrays and objects `limit` or more levels deep. Brackets inside
// strings do not count; a stray closing bracket never lowers the count below zero.
bool json_nesting_reaches(std::string_view text, std::size_t limit);

}  // namespace mvd::base
