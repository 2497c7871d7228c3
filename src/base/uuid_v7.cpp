/*
 * Makes a version 7 UUID string from 16 random bytes. The first 48 bits are overwritten with Unix
 * milliseconds, and the version and variant bits are set. Two values made in the same millisecond
 * are ordered only by their random bits.
 */
#include "base/uuid_v7.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace mvd::base {

std::string new_uuid_v7() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Used only when RAND_bytes fails.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  auto millis = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
  // Big-endian, so the text sorts by time: byte 0 takes bits 40 to 47.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(millis >> (8 * (5 - i)));
  // The high nibble of byte 6 becomes 7 (the version), and the top two bits of byte 8 become 10
  // (the variant).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x70);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace mvd::base
