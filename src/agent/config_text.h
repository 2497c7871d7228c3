#pragma once
// Small text checks that the command line and the configuration share: UTF-8 validity,
// a lossy display form, and trimming of Unicode white space.

#include <string>
#include <string_view>

namespace mvd::agent {

bool is_utf8(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD; for showing values
// that may not be text.
std::string lossy_utf8(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace mvd::agent
