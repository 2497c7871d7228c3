#pragma once
// The forms a secret's value can come back in from a page: as typed, percent-encoded in a
// URL, form-encoded by a submitted form, and with its runs of white space collapsed by a
// page's text. Redaction masks every one of them.

#include <string>
#include <string_view>
#include <vector>

namespace mvd::journey {

// The value first, then each other form once; none is empty.
std::vector<std::string> secret_forms(std::string_view value);

}  // namespace mvd::journey
