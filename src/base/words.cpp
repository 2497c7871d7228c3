/*
 * Turns white space into single spaces between words, dropping it at both ends, while decoding the
 * text character by character.
 */
#include "base/words.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::base {

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8_at(text, pos);
    if (is_white_space(c)) {
      // A space is owed only after some output, so leading white space is dropped. Trailing white
      // space is dropped too, because the space is written only before a following character.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // Invalid bytes are written as an encoded U+FFFD rather than copied, so the result is valid
    // UTF-8.
    if (c == kReplacementChar)
      append_utf8(out, c);
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace mvd::base
