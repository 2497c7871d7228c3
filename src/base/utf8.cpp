/*
 * Decodes UTF-8 one character at a time with decode_utf8_at and encodes with append_utf8; every
 * other function is a loop over these two. Decoding checks each sequence against the well-formed
 * byte ranges and gives U+FFFD for anything outside them, so its output never holds a surrogate or
 * a value above U+10FFFF. The UTF-16 conversions rely on that when they split or join surrogate
 * pairs.
 */
#include "base/utf8.h"

namespace mvd::base {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // The range allowed for the second byte depends on the lead byte: it excludes overlong
  // forms, surrogates and values above U+10FFFF (the well-formed table of Unicode 3.9).
  int extra = 0;
  // Only the first continuation byte is narrowed by lo and hi; the rest need only the 10xxxxxx
  // pattern.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    // E0 with a second byte below A0 would be an overlong three-byte form, and ED above 9F would
    // encode a surrogate.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    // F0 below 90 would be overlong, and F4 above 8F would go past U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < extra; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacementChar;
    }
    const unsigned char b = byte(i);
    const bool fits = k == 0 ? (b >= lo && b <= hi) : is_continuation(b);
    // pos stops at the offending byte, not after it, so that byte is decoded afresh as a lead:
    // "\xE2\x82A" gives U+FFFD, then 'A'.
    if (!fits) {
      pos = i;
      return kReplacementChar;
    }
    value = (value << 6) | (b & 0x3F);
  }
  pos = i;
  return value;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each character takes at least one byte, so the text's byte count bounds the number of
  // characters.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(decode_utf8_at(text, pos));
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8_at(text, pos);
    // A genuine U+FFFD in the text takes three bytes; a replacement for bad bytes
    // is never three bytes that spell it.
    if (c == kReplacementChar && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::string make_valid_utf8(std::string_view text) {
  // Valid text is returned as a copy, unchanged byte for byte.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) append_utf8(out, decode_utf8_at(text, pos));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Anything that is not a Unicode scalar value is written as U+FFFD, so the output is always
  // well-formed.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For example, U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_utf8_at(text, pos);
    // Decoding never yields a surrogate, so only values from U+10000 up need a pair. U+1F600 gives
    // v = 0xF600, then 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate joins only when a low one follows directly; otherwise each unit is passed
    // to append_utf8 on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD here
    }
  }
  return out;
}

}  // namespace mvd::base
