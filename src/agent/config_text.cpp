#include "agent/config_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace mvd::agent {

namespace {

// Decodes the code point at `i`, advancing `i`; a negative value marks invalid bytes.
UChar32 next_code_point(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  int32_t i = 0;
  while (i < static_cast<int32_t>(bytes.size())) {
    if (next_code_point(bytes, i) < 0) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  int32_t i = 0;
  while (i < static_cast<int32_t>(bytes.size())) {
    int32_t start = i;
    if (next_code_point(bytes, i) < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  int32_t begin = 0;
  int32_t end = static_cast<int32_t>(text.size());
  while (begin < end) {
    int32_t i = begin;
    UChar32 c = next_code_point(text, i);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace mvd::agent
