/*
 * Decides which hosts a browser journey may reach. Allow-list entries and URL hosts both pass
 * through normalize_host, so they are compared in one form, and allow-list entries also get their
 * ASCII form through in_ascii_form. build_allowed_hosts adds the start URL's host and then sorts
 * the list and removes repeats. host_allowed parses a URL, lets a few schemes through without a
 * host check, and matches the normalised host against each entry with entry_matches.
 */
#include "journey/model/host_guard.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/idna.h"
#include "base/unicode.h"
#include "base/url.h"

namespace mvd::journey {
namespace {

// A wildcard needs a dot just before its suffix: "*.b.c" matches "a.b.c", but not "xb.c" (no dot
// before "b.c") and not "b.c" (not longer than the suffix).
bool entry_matches(std::string_view entry, std::string_view host) {
  if (entry.size() >= 2 && entry.starts_with("*.")) {
    auto suffix = entry.substr(2);
    return host.size() > suffix.size() && host.ends_with(suffix) &&
           host[host.size() - suffix.size() - 1] == '.';
  }
  return entry == host;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// URL hosts reach the guard in their ASCII form, so an entry written with international
// letters is compared in that form too (a wildcard's suffix likewise). An entry that has
// no ASCII form stays as written and so matches nothing.
std::string in_ascii_form(std::string entry) {
  if (is_ascii(entry)) return entry;
  const bool wildcard = entry.starts_with("*.");
  auto ascii = base::domain_to_ascii(std::string_view(entry).substr(wildcard ? 2 : 0));
  if (!ascii || !is_ascii(*ascii)) return entry;
  // Mapping can make a final dot of an ideographic full stop; the URL side drops it too.
  return normalize_host(wildcard ? "*." + *ascii : *ascii);
}

}  // namespace

std::string normalize_host(std::string_view text) {
  text = base::trim_white_space(text);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return {};
  std::string host = base::ascii_lower(text);
  // A bracketed IPv6 host keeps only what lies inside the brackets, so "[::1]:8080" becomes "::1".
  // Without a closing bracket, everything after '[' is kept.
  if (host.front() == '[') {
    auto close = host.find(']');
    return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // The port is cut only when there is exactly one colon and only digits follow it, so "host:8080"
  // becomes "host" and an unbracketed IPv6 address stays whole. An empty port also counts, so
  // "host:" becomes "host".
  auto colon = host.find(':');
  if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos &&
      std::all_of(host.begin() + colon + 1, host.end(), base::is_ascii_digit)) {
    return host.substr(0, colon);
  }
  return host;
}

std::vector<std::string> normalize_allow_hosts(const std::vector<std::string>& allow_hosts) {
  std::vector<std::string> out;
  for (const auto& entry : allow_hosts) {
    auto host = normalize_host(entry);
    if (!host.empty()) out.push_back(in_ascii_form(std::move(host)));
  }
  return out;
}

AllowedHosts build_allowed_hosts(std::string_view start_url, const std::vector<std::string>& allow_hosts) {
  AllowedHosts list = normalize_allow_hosts(allow_hosts);
  if (auto url = base::parse_url(start_url); url && url->host) {
    // A start URL that does not parse, or that has no host, adds nothing.
    if (auto host = normalize_host(*url->host); !host.empty()) list.push_back(std::move(host));
  }
  // unique removes only adjacent repeats, so the sort must come first; the result is the sorted
  // form AllowedHosts promises.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

bool host_allowed(const AllowedHosts& allowed, std::string_view url_text) {
  auto url = base::parse_url(url_text);
  if (!url) return false;
  const auto& scheme = url->scheme;
  // These schemes name no host to check, so they pass whatever the list holds.
  if (scheme == "data" || scheme == "blob" || scheme == "about" || scheme == "javascript" ||
      scheme == "chrome-error")
    return true;
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return false;
  if (!url->host) return false;
  auto host = normalize_host(*url->host);
  // With an empty list no http, https, ws or wss URL is allowed.
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& entry) { return entry_matches(entry, host); });
}

std::string host_of_url(std::string_view url_text) {
  auto url = base::parse_url(url_text);
  if (url && url->host) return *url->host;
  // Falling back to the whole text still leaves messages something to name.
  return std::string(url_text);
}

}  // namespace mvd::journey
