/*
 * Checks the host guard that confines browser journeys. It covers normalizing a host string,
 * building the sorted, de-duplicated allowed list from entries and the start URL, deciding whether
 * a URL's host and scheme pass that list, and naming a URL's host for messages.
 */
#include "journey/model/host_guard.h"

#include <gtest/gtest.h>

namespace mvd::journey {
namespace {

TEST(HostGuard, NormalizesHosts) {
  struct Case {
    std::string_view input, want;
  };
  // Normalizing trims ASCII and non-ASCII spaces, lowercases, drops trailing dots and empty
  // labels, strips a numeric port and unwraps IPv6 brackets, even an unclosed one. A non-numeric
  // port such as 80a stays, and so does a dot before a port, as in intranet.:8080.
  constexpr Case kCases[] = {
      {"  Intranet. ", "intranet"},  {"intranet:8080", "intranet"}, {"intranet:", "intranet"},
      {":8080", ""},                 {"[::1]:8443", "::1"},         {"::1", "::1"},
      {"intranet:80a", "intranet:80a"}, {"intranet.:8080", "intranet."}, {"[::1", "::1"},
      {"\u00a0App.CORP..\u3000", "app.corp"}, {"", ""}, {" ... ", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(normalize_host(c.input), c.want) << c.input;
}

TEST(HostGuard, BuildsTheAllowedListFromEntriesAndStartUrl) {
  using List = AllowedHosts;
  // The start URL's host joins the entries. An unparsable or non-network start URL adds nothing,
  // and blank or port-only entries are dropped.
  EXPECT_EQ(build_allowed_hosts("https://App.Corp:8443/x", {}), (List{"app.corp"}));
  EXPECT_EQ(build_allowed_hosts("not a url", {"B", "a", "b"}), (List{"a", "b"}));
  EXPECT_EQ(build_allowed_hosts("", {" App.CORP. ", "app.corp:8443", ":8080", "   "}), (List{"app.corp"}));
  EXPECT_EQ(build_allowed_hosts("", {"[::1]:9222", "::1"}), (List{"::1"}));
  EXPECT_EQ(build_allowed_hosts("http://[::1]:9222/", {}), (List{"::1"}));
  // International names are stored in their IDNA ASCII form, so a Unicode entry and its ASCII
  // spelling collapse into one entry.
  EXPECT_EQ(build_allowed_hosts("https://bücher.example/", {}), (List{"xn--bcher-kva.example"}));
  EXPECT_EQ(build_allowed_hosts("", {"Bücher.example", "*.☃.net", "xn--bcher-kva.example"}),
            (List{"*.xn--n3h.net", "xn--bcher-kva.example"}));
  EXPECT_EQ(build_allowed_hosts("data:text/plain,x", {"*.corp"}), (List{"*.corp"}));
}

TEST(HostGuard, DecidesByEntryAndScheme) {
  struct Case {
    std::vector<std::string> allow;
    std::string_view url;
    bool want;
  };
  // A wildcard matches subdomains at any depth but neither the bare domain nor a longer label
  // ending in it. A lone "*" matches nothing, and ports are ignored. An IPv4 address in a short or
  // hex form matches its dotted form.
  const Case kCases[] = {
      {{"*.corp"}, "https://app.corp/", true},
      {{"*.corp"}, "https://a.b.corp/", true},
      {{"*.corp"}, "https://corp/", false},
      {{"*.corp"}, "https://xcorp/", false},
      {{"app.corp:8443"}, "https://app.corp:9443/", true},
      {{"App.CORP."}, "http://APP.corp./", true},
      {{"::1"}, "http://[::1]:1234/", true},
      {{"[::1]:9222"}, "ws://[::1]/socket", true},
      {{"*"}, "http://anything/", false},
      // International entries are compared in the ASCII form URL hosts come in.
      {{"bücher.example"}, "http://bücher.example/", true},
      {{"BÜCHER.example."}, "http://xn--bcher-kva.example/", true},
      {{"☃.net"}, "http://xn--n3h.net/", true},
      {{"☃.net"}, "http://☃.net/", true},
      {{"*.bücher.example"}, "https://shop.xn--bcher-kva.example/", true},
      {{"*.bücher.example"}, "https://xn--bcher-kva.example/", false},
      {{"ü。"}, "http://ü./", true},
      {{"bücher.example"}, "http://bucher.example/", false},
      {{"a\u200db.example"}, "http://ab.example/", false},  // no ASCII form: matches nothing
      {{"xn--bcher-kva.example"}, "http://bücher.example/", true},
      {{"127.0.0.1"}, "http://0x7f.1:8080/", true},
      {{}, "data:text/html,hi", true},
      {{}, "blob:https://a/1", true},
      {{}, "about:blank", true},
      {{}, "javascript:void(0)", true},
      {{}, "chrome-error://chromewebdata/", true},
      {{}, "http://a/", false},
      {{}, "wss://a/", false},
      {{"a"}, "file:///etc/passwd", false},
      {{"a"}, "ftp://a/", false},
      {{"a"}, "", false},
      {{"a"}, "/relative", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(host_allowed(build_allowed_hosts("", c.allow), c.url), c.want) << c.url;
  }
}

TEST(HostGuard, NamesTheHostOfAUrl) {
  // The host is lowercased without its port.
  EXPECT_EQ(host_of_url("https://App.Corp:8443/path"), "app.corp");
  // A URL with no network host is named whole.
  EXPECT_EQ(host_of_url("/relative"), "/relative");
  EXPECT_EQ(host_of_url("about:blank"), "about:blank");
  EXPECT_EQ(host_of_url("data:text/plain,x"), "data:text/plain,x");
  // Unlike normalize_host, the brackets of an IPv6 host are kept.
  EXPECT_EQ(host_of_url("http://[::1]:3/"), "[::1]");
}

}  // namespace
}  // namespace mvd::journey
