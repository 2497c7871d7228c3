#pragma once
// Text from outside (a child's output, a binary WebSocket message) made valid UTF-8:
// every invalid sequence becomes U+FFFD, one per maximal invalid subpart.

#include <string>
#include <string_view>

namespace mvd::base {

std::string lossy_utf8(std::string_view bytes);

}  // namespace mvd::base
