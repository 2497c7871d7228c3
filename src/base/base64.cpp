/*
 * Encodes bytes as standard padded base64 and decodes it back strictly, in two forms: one that
 * only says whether the text was valid, and one that names the first fault and its offset. Both
 * decoders share a 256-entry reverse table built at compile time from the alphabet, where -1 marks
 * bytes outside it. Both take the text in groups of four symbols and accept '=' only in the last
 * group.
 */
#include "base/base64.h"

#include <array>

#include <fmt/format.h>

namespace mvd::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decode_table() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr auto kDecode = decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Every started group of three bytes becomes four symbols, so 4 input bytes reserve (4+2)/3*4 =
  // 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Packs each full group of three bytes into a 24-bit number and emits it six bits at a time,
  // high bits first.
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = data.size() - i;
  // One or two leftover bytes are zero-filled to a group; for the lone byte 0x4D, n>>18 gives 19
  // ('T') and (n>>12)&63 gives 16 ('Q'), then two '=' follow, giving "TQ==".
  if (rest > 0) {
    std::uint32_t n = data[i] << 16;
    if (rest == 2) n |= data[i + 1] << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Only whole groups of four are accepted; the output holds at most three bytes per group.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // A '=' counts as padding only in the third or fourth place of the last group; anywhere else
      // it fails the table lookup below.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = kDecode[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Each '=' drops one byte from the group's three: one '=' leaves two bytes, two leave one.
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

Result<std::string> base64_decode_checked(std::string_view text) {
  auto fault = [](std::string_view what, std::size_t at) { return fail(fmt::format("{} at {}", what, at)); };
  if (text.size() % 4 != 0) return fault("invalid length", text.size());
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Any '=' in the last group is taken here, so one in the first two places is reported as bad
      // padding by its position; a '=' in an earlier group is an invalid symbol.
      if (c == '=' && last) {
        if (k < 2) return fault("invalid padding length", i + k);
        ++pad;
        // Shifting in zero keeps the group aligned at 24 bits, as if '=' stood for the value 0.
        n <<= 6;
        continue;
      }
      const int v = kDecode[static_cast<unsigned char>(c)];
      if (v < 0 || pad > 0) return fault("invalid symbol", i + k);
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    // The bits that padding leaves over must be zero, so each text has one decoding.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return fault("non-zero trailing bits", i + 3 - pad);
    // For "QR==", n's low 16 bits hold 0x1000 from 'R', so the check above reports non-zero
    // trailing bits at offset 1; "QQ==" passes and gives one byte.
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

}  // namespace mvd::base
