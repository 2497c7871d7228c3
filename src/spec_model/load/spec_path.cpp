/*
 * Accepts only a relative path ending in ".toml", no longer than kMaxSpecPathBytes, whose
 * slash-separated pieces are all non-empty and do not start with a dot, and which holds no control
 * character or backslash.
 */
#include "spec_model/load/spec_path.h"

#include "base/utf8.h"

namespace mvd::spec {

bool is_valid_spec_path(std::string_view path) {
  // ".toml" alone passes this line but fails below, because its only piece starts with a dot.
  if (path.size() < 5 || !path.ends_with(".toml")) return false;
  if (path.size() > kMaxSpecPathBytes) return false;
  if (path.starts_with('/')) return false;
  for (std::size_t start = 0;;) {
    const auto end = path.find('/', start);
    const auto piece = path.substr(start, end == std::string_view::npos ? end : end - start);
    // This refuses "a//b.toml", a trailing slash, and any "." or ".." piece, e.g. "a/../b.toml".
    if (piece.empty() || piece.starts_with('.')) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t pos = 0; pos < path.size();) {
    const char32_t c = base::decode_utf8_at(path, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'\\') return false;
  }
  return true;
}

}  // namespace mvd::spec
