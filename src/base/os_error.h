#pragma once
// The text of an operating-system error as users see it: the system's message, then
// " (os error " with the decimal code and ")", as in
// "No such file or directory (os error 2)".

#include <string>
#include <string_view>

namespace mvd::base {

// The system's message for an errno value, with its code.
std::string os_error_text(int code);

// A message the platform layer already has (a Windows message text, for instance),
// with its code.
std::string os_error_text(std::string_view message, long long code);

// os_error_text of the calling thread's current errno.
std::string last_os_error_text();

}  // namespace mvd::base
