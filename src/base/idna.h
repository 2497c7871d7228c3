#pragma once
// International domain names in the ASCII form browsers connect to: UTS #46 processing
// as the URL standard's domain-to-ASCII runs it (CheckHyphens and VerifyDnsLength off,
// CheckBidi and CheckJoiners on, nontransitional), so symbols, hyphens in odd places and
// empty labels pass as they do in a browser.

#include <string>
#include <string_view>

#include "base/result.h"

namespace mvd::base {

// The ASCII form of `domain` (UTF-8, any bytes; its whole length counts, NULs included).
// ASCII text without a label that starts with "xn--" only has its letters lowered.
// Fails with "invalid international domain name" when UTS #46 finds an error or the
// result is empty.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace mvd::base
