/*
 * Computes SHA-256 through OpenSSL's one-shot SHA256 call, and writes the 32-byte digest as 64
 * lower-case hex characters, the high nibble of each byte first.
 */
#include "base/sha256.h"

#include <openssl/sha.h>

#include "base/ascii.h"

namespace mvd::base {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : sha256(bytes)) {
    text.push_back(kLowerHexDigits[byte >> 4]);
    text.push_back(kLowerHexDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace mvd::base
