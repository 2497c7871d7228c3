/*
 * Picks the proxy for a URL from the proxy environment variables, read once through a lookup
 * function that the no-argument overload binds to std::getenv.
 */
#include "listener/proxy.h"

#include <cctype>
#include <cstdlib>

namespace mvd::listener::http {

ProxySettings ProxySettings::from_environment(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  auto read = [&](const char* lower, const char* upper) -> std::optional<std::string> {
    for (const char* name : {lower, upper})
      if (auto v = getenv(name); v && !v->empty()) return v;
    return std::nullopt;
  };
  return {read("http_proxy", "HTTP_PROXY"), read("https_proxy", "HTTPS_PROXY"), read("all_proxy", "ALL_PROXY"),
          read("no_proxy", "NO_PROXY")};
}

ProxySettings ProxySettings::from_environment() {
  return from_environment([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

std::optional<std::string> ProxySettings::for_url(std::string_view url) const {
  auto colon = url.find("://");
  std::string scheme;
  if (colon != std::string_view::npos)
    for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::optional<std::string>* own = scheme == "https" ? &https : scheme == "http" ? &http : nullptr;
  // The scheme's own proxy wins; otherwise `all`, which may itself be empty, meaning a direct
  // connection.
  if (own && *own) return **own;
  return all;
}

}  // namespace mvd::listener::http
