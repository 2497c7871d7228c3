#pragma once
// UTF-8 and UTF-16 conversion. Text from outside (files, peers, the environment) may hold
// bytes that are not UTF-8; every decoder here replaces each maximal invalid subsequence
// with U+FFFD, so decoding never fails and never drops the rest of the text.

#include <cstddef>
#include <string>
#include <string_view>

namespace mvd::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character that starts at byte `pos` and moves `pos` past it. An invalid
// sequence gives U+FFFD and moves past its maximal subpart only (at least one byte).
// `pos` must be below text.size().
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

// Every character of the text, invalid sequences as U+FFFD.
std::u32string decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text itself when it is valid UTF-8, else with every invalid sequence as U+FFFD.
std::string make_valid_utf8(std::string_view text);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(char32_t c);
std::string encode_utf8(std::u32string_view chars);

// UTF-16 forms, as the platform's wide-character interfaces take them. Invalid UTF-8 and
// unpaired surrogates become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace mvd::base
