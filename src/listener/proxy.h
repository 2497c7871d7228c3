#pragma once
// Proxies from the environment. libcurl reads only the lower-case http_proxy (the
// upper-case form is shadowed because CGI servers set it from a request header), but
// the runner is told to honour HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY in both
// cases, so they are read here and handed to every transfer explicitly.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mvd::listener::http {

struct ProxySettings {
  std::optional<std::string> http;   // for http:// URLs
  std::optional<std::string> https;  // for https:// URLs
  std::optional<std::string> all;    // for either, when the scheme's own is not set
  std::optional<std::string> no_proxy;

  // Reads the variables through `getenv` (lower case first, then upper case; an empty
  // value counts as unset).
  static ProxySettings from_environment(const std::function<std::optional<std::string>(const char*)>& getenv);
  static ProxySettings from_environment();

  // The proxy a request to `url` goes through; none for a direct connection. NO_PROXY is
  // applied by the transfer itself.
  std::optional<std::string> for_url(std::string_view url) const;
};

}  // namespace mvd::listener::http
