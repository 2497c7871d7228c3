/*
 * Escapes text for three outputs: quoted decodes UTF-8 one character at a time for messages,
 * json_string escapes byte by byte after making the text valid UTF-8, and terminal_safe copies
 * each character's own bytes except control characters and U+FFFD.
 */
#include "base/text.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::base {

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_utf8_at(text, pos);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        if (c < 0x80 && c >= 0x20 && c != 0x7F) {
          out += static_cast<char>(c);
        } else if (!is_printable(c) || is_grapheme_extend(c)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const std::string valid = make_valid_utf8(text);
  for (char ch : valid) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(ch));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8_at(text, pos);
    const bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
    if (control) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (c == 0xFFFD) {
      out += "\xEF\xBF\xBD";  // bytes that are not UTF-8 are not passed on as they came
    } else {
      // Every other character keeps its original bytes, the span from start to pos.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace mvd::base
