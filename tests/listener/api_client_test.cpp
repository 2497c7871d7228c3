/*
 * Checks the two URL helpers the listener client relies on. api_base trims a configured listener
 * URL, and same_listener decides whether two URLs name the same listener. api_base removes every
 * trailing slash and keeps any path prefix. same_listener ignores differences in spelling that
 * still send requests to the same place, and it is checked in both argument orders.
 */
#include "listener/api_client.h"

#include <gtest/gtest.h>

namespace mvd::listener {
namespace {

// Every trailing slash is removed, so "///" trims to the empty string, while a path prefix such as
// /tenant-a stays.
TEST(ApiBase, DropsEveryTrailingSlashAndKeepsAPrefix) {
  struct Case {
    std::string_view url, want;
  };
  const Case cases[] = {
      {"https://listener.example", "https://listener.example"},
      {"https://listener.example/", "https://listener.example"},
      {"https://listener.example///", "https://listener.example"},
      {"https://listener.example/tenant-a/", "https://listener.example/tenant-a"},
      {"", ""},
      {"///", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(api_base(c.url), c.want) << c.url;
}

TEST(SameListener, OnlyAnotherListenerCountsAsOne) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // Two parseable URLs match when scheme and host agree ignoring case, the ports are equal once
  // the scheme's default is dropped (443 for https, 80 for http), a non-ASCII host equals its xn--
  // form, and the paths agree once trailing slashes are removed; case in the path still counts. A
  // URL that fails to parse, such as one with port 99999, a host containing '<', or one with no
  // scheme, matches only byte-equal text, so a trailing slash or a change of case makes it differ.
  const Case cases[] = {
      {"https://listener.example", "https://listener.example", true},
      // Written another way: the requests go to the same place.
      {"https://listener.example", "https://listener.example/", true},
      {"https://listener.example", "https://listener.example///", true},
      {"https://listener.example/tenant-a", "https://listener.example/tenant-a/", true},
      {"https://listener.example/tenant-a/", "https://listener.example/tenant-a//", true},
      {"https://Listener.EXAMPLE", "https://listener.example", true},
      {"HTTPS://listener.example", "https://listener.example", true},
      {"https://listener.example:443", "https://listener.example", true},
      {"https://listener.example:443/tenant-a/", "https://LISTENER.example/tenant-a", true},
      {"http://127.0.0.1:80/", "http://127.0.0.1", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", true},
      {"https://bücher.example", "https://xn--bcher-kva.example/", true},
      // Another listener.
      {"https://listener.example/tenant-a", "https://listener.example/tenant-b", false},
      {"https://listener.example/tenant-a", "https://listener.example", false},
      {"https://listener.example/tenant-a", "https://listener.example/Tenant-A", false},
      {"http://listener.example", "https://listener.example", false},
      {"https://listener.example:8443", "https://listener.example", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8081", false},
      {"http://listener.example:443", "https://listener.example", false},
      {"https://listener.example", "https://other.example", false},
      {"https://listener.example", "https://listener.example.other.example", false},
      // A URL that does not parse is the same only as its own text.
      {"https://listener.example:99999", "https://listener.example:99999", true},
      {"https://listener.example:99999", "https://listener.example:99999/", false},
      {"https://listener.example:99999", "https://listener.example", false},
      {"https://a<b", "https://a<b", true},
      {"https://a<b", "https://A<B", false},
      {"", "", true},
      {"", "https://listener.example", false},
      {"listener.example", "https://listener.example", false},
  };
  // Each pair is checked both ways, so the relation must be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(same_listener(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_listener(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace mvd::listener
