/*
 * Parses a dotted merge path into its key segments and writes key paths back as TOML keys. A
 * segment may be double-quoted to hold dots, with a backslash taking the next byte as it is. Parse
 * errors show the offending character as an escaped literal, decoded from UTF-8 by the two
 * helpers.
 */
#include "spec/objects/merge_path.h"

#include <cstdio>

#include "base/text.h"

namespace mvd::spec {
namespace {

// The code point that starts at `at` and its length in bytes; a byte that starts no
// valid sequence stands for itself.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  // The lead byte decides the length: 0xC3 >> 5 is 0x6, so two bytes; continuation bytes and bytes
  // from 0xF8 up count as one.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
  // A sequence cut short by the end of the text falls back to the single byte.
  if (at + len > s.size()) len = 1;
  if (len == 1) return {b, 1};
  // Keeps the payload bits of the lead byte; for C3 A9 that is 0xC3 & 0x1F = 3, then (3 << 6) |
  // 0x29 = 0xE9.
  char32_t cp = b & (0x7f >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto cont = static_cast<unsigned char>(s[at + i]);
    if ((cont & 0xc0) != 0x80) return {b, 1};
    cp = (cp << 6) | (cont & 0x3f);
  }
  return {cp, len};
}

// One character between single quotes, escaped the way a character literal is.
std::string char_literal(std::string_view s, std::size_t at, std::size_t len, char32_t cp) {
  std::string inner;
  switch (cp) {
    case '\'': inner = "\\'"; break;
    case '\\': inner = "\\\\"; break;
    case '\t': inner = "\\t"; break;
    case '\r': inner = "\\r"; break;
    case '\n': inner = "\\n"; break;
    case '\0': inner = "\\0"; break;
    default:
      if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || (len == 1 && cp >= 0x80)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
        inner = buf;
      } else {
        inner = std::string(s.substr(at, len));
      }
  }
  return "'" + inner + "'";
}

}  // namespace

// For a."b.c".d the result is a, b.c and d. A quote opens a quoted segment only at a segment's
// start, so a"b is the plain segment a"b. An empty quoted segment is allowed, while an empty path,
// a leading or trailing dot, or two dots in a row fail as an empty segment.
base::Result<KeyPath> parse_merge_path(std::string_view p) {
  KeyPath segments;
  std::string current;
  bool quoted_segment = false;
  auto empty_segment = [&] { return base::fail("empty segment in " + base::quoted(p)); };
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '"' && current.empty() && !quoted_segment) {
      quoted_segment = true;
      ++i;
      bool closed = false;
      while (i < p.size()) {
        char q = p[i];
        if (q == '\\') {
          if (i + 1 >= p.size()) return base::fail("dangling escape");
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
      // After a closing quote only a dot or the end may follow, so "a"b fails naming 'b'.
      if (i < p.size() && p[i] != '.') {
        auto [cp, len] = code_point_at(p, i);
        return base::fail("unexpected " + char_literal(p, i, len, cp) + " after quoted segment in " +
                          base::quoted(p));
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
  if (current.empty() && !quoted_segment) return empty_segment();
  segments.push_back(std::move(current));
  return segments;
}

// Only ASCII letters, digits, '-' and '_' stay bare; an empty segment or any other byte, UTF-8
// included, makes the key quoted.
std::string toml_key(std::string_view segment) {
  bool bare = !segment.empty();
  for (char c : segment) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) bare = false;
  }
  return bare ? std::string(segment) : base::quoted(segment);
}

std::string toml_key_path(const KeyPath& path) {
  std::string out;
  for (const auto& segment : path) {
    if (!out.empty()) out += '.';
    out += toml_key(segment);
  }
  return out;
}

}  // namespace mvd::spec
