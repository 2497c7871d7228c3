#include "usage/domains.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::usage {

std::string domain_name(std::string_view entry) {
  auto name = base::trim_white_space(entry);
  while (name.starts_with("*.")) name.remove_prefix(2);
  return base::ascii_lower(name);
}

base::Result<DomainPattern> parse_domain_pattern(std::string_view entry) {
  auto pattern = core::compile_glob(base::ascii_lower(entry));
  if (!pattern) return base::fail("domain " + std::string(entry) + ": " + pattern.error().message);
  return DomainPattern{std::move(*pattern), domain_name(entry)};
}

std::optional<std::string> url_host(std::string_view text) {
  auto s = base::trim_white_space(text);
  if (s.empty()) return std::nullopt;
  for (std::size_t pos = 0; pos < s.size();) {
    if (base::is_white_space(base::decode_utf8_at(s, pos))) return std::nullopt;
  }
  if (const auto scheme_end = s.find("://"); scheme_end != std::string_view::npos) {
    const auto scheme = base::ascii_lower(s.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    s.remove_prefix(scheme_end + 3);
  } else if (s.find(':') != std::string_view::npos && s.find('/') == std::string_view::npos) {
    return std::nullopt;  // about:blank and the like
  }
  s = s.substr(0, s.find_first_of("/?#"));
  if (const auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
  s = s.substr(0, s.find(':'));
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  return base::ascii_lower(s);
}

std::optional<std::string> match_domain(const std::vector<DomainPattern>& patterns, std::string_view host) {
  const auto lowered = base::ascii_lower(base::trim_white_space(host));
  for (const auto& pattern : patterns) {
    if (core::glob_matches(pattern.pattern, lowered)) return pattern.name;
  }
  return std::nullopt;
}

}  // namespace mvd::usage
