#pragma once
// The host guard: a browser journey reaches only the hosts it names. The allowed list is
// built once per page and read by the page's event task and by navigation without a lock.

#include <string>
#include <string_view>
#include <vector>

namespace mvd::journey {

// Sorted, each entry once, each the output of normalize_host. An entry "*.suffix"
// matches hosts below the suffix (never the suffix itself); any other entry matches
// its host exactly.
using AllowedHosts = std::vector<std::string>;

// The one form hosts are compared in: trimmed, final dots removed, ASCII lower case,
// brackets of an IPv6 address and a port removed.
std::string normalize_host(std::string_view text);

// The journey's allowHosts entries (empty ones left out), normalised, an international
// name in its ASCII form.
std::vector<std::string> normalize_allow_hosts(const std::vector<std::string>& allow_hosts);

// The allowHosts entries plus the host of the start URL, sorted and without repeats.
AllowedHosts build_allowed_hosts(std::string_view start_url, const std::vector<std::string>& allow_hosts);

// Whether a page may reach this URL: data, blob, about, javascript and chrome-error
// always; http, https, ws and wss when their host matches an entry; nothing else.
bool host_allowed(const AllowedHosts& allowed, std::string_view url);

// The host of a URL as browsers serialise it (no port), or the whole text when it does not
// parse or has no host; what messages and blocked-host notes name.
std::string host_of_url(std::string_view url);

}  // namespace mvd::journey
