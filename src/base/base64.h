#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::base {

std::string base64_encode(std::span<const std::uint8_t> data);
std::string base64_encode(std::string_view data);

// Strict decoding: padded standard alphabet only; nothing when the text is not base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Strict decoding that says what is wrong and where: "invalid length", "invalid symbol",
// "non-zero trailing bits" or "invalid padding length", then " at " and the offset in the
// text.
Result<std::string> base64_decode_checked(std::string_view text);

}  // namespace mvd::base
