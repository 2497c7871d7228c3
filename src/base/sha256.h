#pragma once
// SHA-256 digests: the raw 32 bytes, and the lower-case hexadecimal text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mvd::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace mvd::base
