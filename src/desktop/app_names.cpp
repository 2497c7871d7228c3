/*
 * Builds app slugs: each code point is lower-cased, letters and digits are kept, and every other
 * run becomes one hyphen.
 */
#include "desktop/app_names.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::desktop {

std::string app_slug(std::string_view name) {
  std::string out;
  for (char32_t c : base::decode_utf8(name)) {
    // Lower-casing one code point may give several, so the result is decoded again.
    for (char32_t lower : base::decode_utf8(base::to_lower(c))) {
      if (base::is_alphanumeric(lower)) {
        base::append_utf8(out, lower);
      } else if (!out.empty() && out.back() != '-') {
        out.push_back('-');
      }
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace mvd::desktop
