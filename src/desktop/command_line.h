#pragma once
// Two pieces of Windows text handling the app catalogue relies on, as pure functions:
// splitting a command line into arguments the way the platform's own splitter does, and
// expanding %NAME% environment strings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvd::desktop {

// The first argument is a program name (up to the next quote when quoted, else up to
// white space); the rest follow the backslash-and-quote rules: 2n backslashes before a
// quote give n and the quote opens or closes quoting, 2n+1 give n and a literal quote,
// other backslashes are literal, and "" inside quotes is a literal quote.
std::vector<std::string> split_command_line(std::string_view line);

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
// Every %NAME% whose variable is set is replaced by its value (names compare without
// case); unknown names and unpaired percent signs stay as written. A result longer
// than the platform's 32767-character limit leaves the text unchanged.
std::string expand_env(std::string_view text, const EnvLookup& lookup);

}  // namespace mvd::desktop
