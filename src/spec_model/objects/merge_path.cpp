/*
 * Splits a merge key into path segments and writes a path back as TOML dotted keys.
 * parse_merge_path scans the text once and ends a segment at each dot outside quotes. char_literal
 * only shapes the offending character in an error message.
 */
#include "spec_model/objects/merge_path.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "spec_model/canonical/toml_value.h"

namespace mvd::spec {
namespace {

// One character between single quotes, escaped the way a character literal is.
std::string char_literal(char32_t c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\t': return "'\\t'";
    case '\r': return "'\\r'";
    case '\n': return "'\\n'";
    case '\0': return "'\\0'";
    default:
      if (base::is_printable(c)) return "'" + base::encode_utf8(c) + "'";
      return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
  }
}

}  // namespace

// Example: a."b.c" gives the segments a and b.c, because the dot inside the quotes is kept as
// text.
base::Result<KeyPath> parse_merge_path(std::string_view p) {
  KeyPath segments;
  std::string current;
  // This flag lets an empty quoted segment such as "" count as a segment, while an empty bare
  // segment is an error.
  bool quoted_segment = false;
  auto empty_segment = [&] { return base::fail("empty segment in " + base::quoted(p)); };
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    // A quote opens a segment only at its start; a quote inside a bare segment, as in a"b, is kept
    // as an ordinary character.
    if (c == '"' && current.empty() && !quoted_segment) {
      quoted_segment = true;
      ++i;
      bool closed = false;
      while (i < p.size()) {
        char q = p[i];
        if (q == '\\') {
          if (i + 1 >= p.size()) return base::fail("dangling escape");
          // The escape keeps the next byte literally, so \" gives a quote and \n gives the letter
          // n.
          current += p[i + 1];
          i += 2;
        } else if (q == '"') {
          closed = true;
          ++i;
          break;
        } else {
          current += q;
          ++i;
        }
      }
      if (!closed) return base::fail("unterminated quote in " + base::quoted(p));
      // Only a dot or the end may follow a closing quote; "a"b fails and names 'b', decoded as a
      // whole UTF-8 character.
      if (i < p.size() && p[i] != '.') {
        std::size_t at = i;
        char32_t c = base::decode_utf8_at(p, at);
        return base::fail("unexpected " + char_literal(c) + " after quoted segment in " + base::quoted(p));
      }
      continue;
    }
    if (c == '.') {
      if (current.empty() && !quoted_segment) return empty_segment();
      segments.push_back(std::move(current));
      current.clear();
      quoted_segment = false;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  // A trailing dot, or empty input, leaves an empty bare segment and fails.
  if (current.empty() && !quoted_segment) return empty_segment();
  segments.push_back(std::move(current));
  return segments;
}

std::string toml_key_path(const KeyPath& path) {
  std::string out;
  for (const auto& segment : path) {
    if (!out.empty()) out += '.';
    out += key_text(segment);
  }
  return out;
}

}  // namespace mvd::spec
