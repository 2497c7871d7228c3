#pragma once
// URLs parsed the way browsers parse them (special schemes, backslashes, IPv4 shorthand,
// percent-decoded hosts, international names in their ASCII form), so that the host we
// check is the host the browser will connect to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::base {

struct Url {
  std::string scheme;    // lower case, without the ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::optional<std::string> host;  // serialised: lower case, ASCII form, IPv6 in brackets
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  bool opaque_path = false;  // "mailto:x", "data:…": one opaque path text
  std::vector<std::string> path;  // segments, or the one opaque text
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The whole URL in its normalised text form.
  std::string href() const;
};

// Whether a (lower-case) scheme is one of those whose URLs have a host and a path of
// segments: http, https, ws, wss, ftp and file.
bool special_scheme(std::string_view scheme);

// Parses `input` as an absolute URL, or relative to `base` when one is given. Errors are
// "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "invalid international domain name" and "URLs more than 4 GB are not supported".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace mvd::base
