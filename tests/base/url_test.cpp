#include "base/url.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

std::string describe(const Result<Url>& url) { return url ? url->href() : "error: " + url.error().message; }

struct UrlCase {
  std::string_view input;
  std::string_view want;  // href, or "error: " and the message
};

TEST(Url, ParsesAbsoluteUrlsAsBrowsersDo) {
  constexpr UrlCase kCases[] = {
      {"https://App.Corp:8443", "https://app.corp:8443/"},
      {"HTTP://example.com:80/a/./b/../c", "http://example.com/a/c"},
      {"  https://example.com/x y?q=a b#f g \n", "https://example.com/x%20y?q=a%20b#f%20g"},
      {"https:\\\\example.com\\path", "https://example.com/path"},
      {"https:example.com", "https://example.com/"},
      {"http://user:pa:ss@host/", "http://user:pa%3Ass@host/"},
      {"http://a@b@host/", "http://a%40b@host/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://[::1]:9222/json", "http://[::1]:9222/json"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://ex%61mple.com/", "http://example.com/"},
      {"http://bücher.example/", "http://xn--bcher-kva.example/"},
      {"http://app.corp./", "http://app.corp./"},
      {"ws://localhost:80/", "ws://localhost/"},
      {"wss://h:443/s", "wss://h/s"},
      {"about:blank", "about:blank"},
      {"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"foo://Host/%7Bx%7D", "foo://Host/%7Bx%7D"},
      {"file:///C:/dir/../x", "file:///C:/x"},
      {"file://localhost/etc", "file:///etc"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/a%2e/b", "http://h/a%2e/b"},
      {"http://h/?q='x'", "http://h/?q=%27x%27"},
      {"next", "error: relative URL without a base"},
      {"", "error: relative URL without a base"},
      {"http://", "error: empty host"},
      {"http://user@/", "error: empty host"},
      {"http://h:99999/", "error: invalid port number"},
      {"http://h:8x/", "error: invalid port number"},
      {"http://1.2.3.256/", "error: invalid IPv4 address"},
      {"http://1.2.3.4.5/", "error: invalid IPv4 address"},
      {"http://0x100000000/", "error: invalid IPv4 address"},
      {"http://[::1/", "error: invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "error: invalid IPv6 address"},
      {"http://a<b/", "error: invalid domain character"},
      {"http://a%25b/", "error: invalid domain character"},
      {"http://xn--a.example/", "error: invalid international domain name"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe(parse_url(c.input)), c.want) << c.input;
}

// International names go through UTS #46 as browsers run it: hyphens anywhere, symbols
// and empty labels are fine; bad Punycode, disallowed code points and joiners out of
// context are not.
TEST(Url, InternationalHostsAsBrowsersSeeThem) {
  constexpr UrlCase kCases[] = {
      {"http://xn--n3h.net/", "http://xn--n3h.net/"},
      {"http://☃.net/", "http://xn--n3h.net/"},
      {"http://xn--ls8h.la/", "http://xn--ls8h.la/"},
      {"http://💩.la/", "http://xn--ls8h.la/"},
      {"http://ü-.example/", "http://xn----dha.example/"},
      {"http://ab--cü.example/", "http://xn--ab--c-ova.example/"},
      {"https://faß.ExAmPlE/", "https://xn--fa-hia.example/"},
      {"sc://faß.ExAmPlE/", "sc://fa%C3%9F.ExAmPlE/"},
      {"http://www.foo。bar.com/", "http://www.foo.bar.com/"},
      {"http://Ｇｏ.com/", "http://go.com/"},
      {"http://你好你好/", "http://xn--6qqa088eba/"},
      {"http://%E4%BD%A0%E5%A5%BD/", "http://xn--6qq79v/"},
      {"http://a.b%C2%ADc/", "http://a.bc/"},
      {"http://＜.com/", "error: invalid domain character"},
      {"http://％４１.com/", "error: invalid domain character"},
      {"http://﷐zyx.com/", "error: invalid international domain name"},
      {"http://%ef%b7%90zyx.com/", "error: invalid international domain name"},
      {"http://%EF%BF%BD/", "error: invalid international domain name"},
      {"http://%FF.example/", "error: invalid international domain name"},
      {"http://a.b.c.xn--pokxncvks/", "error: invalid international domain name"},
      {"http://10.0.0.XN--pokxncvks/", "error: invalid international domain name"},
      {"http://%C2%AD/", "error: invalid international domain name"},
      {"http://x‍.example/", "error: invalid international domain name"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe(parse_url(c.input)), c.want) << c.input;
}

// A NUL or any other forbidden code point is refused before international processing, so
// one host can never be read as another that is a prefix of it.
TEST(Url, ForbiddenCodePointsNeverCutAHostShort) {
  using namespace std::string_view_literals;
  constexpr UrlCase kCases[] = {
      {"http://good.example%00ü.evil.com/", "error: invalid domain character"},
      {"http://good.example\0ü.evil.com/"sv, "error: invalid domain character"},
      {"http://xn--nxasmq6b%00.evil.com/", "error: invalid domain character"},
      {"http://xn--nxasmq6b\0.evil.com/"sv, "error: invalid domain character"},
      {"http://good.example%00.evil.com/", "error: invalid domain character"},
      {"http://ü%20.evil.com/", "error: invalid domain character"},
      {"http://ü%2F.evil.com/", "error: invalid domain character"},
      {"http://xn--nxasmq6b%3A80@evil.com/", "http://xn--nxasmq6b%3A80@evil.com/"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe(parse_url(c.input)), c.want) << c.input;
}

TEST(Url, ResolvesRelativeReferencesAgainstABase) {
  auto base = parse_url("https://app.corp:8443/shop/cart?x=1#top");
  ASSERT_TRUE(base);
  constexpr UrlCase kCases[] = {
      {"next", "https://app.corp:8443/shop/next"},
      {"/login", "https://app.corp:8443/login"},
      {"../up", "https://app.corp:8443/up"},
      {"?y=2", "https://app.corp:8443/shop/cart?y=2"},
      {"#frag", "https://app.corp:8443/shop/cart?x=1#frag"},
      {"", "https://app.corp:8443/shop/cart?x=1"},
      {"//other.host/p", "https://other.host/p"},
      {"\\\\other.host\\p", "https://other.host/p"},
      {"http://elsewhere/", "http://elsewhere/"},
      {"https:rel", "https://app.corp:8443/shop/rel"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe(parse_url(c.input, &*base)), c.want) << c.input;

  auto opaque = parse_url("about:blank");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(describe(parse_url("next", &*opaque)), "error: relative URL without a base");
  EXPECT_EQ(describe(parse_url("#x", &*opaque)), "about:blank#x");
}

TEST(Url, ExposesTheHostWithoutThePort) {
  auto url = parse_url("https://User:Pw@App.Corp:9443/a?b#c");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "app.corp");
  EXPECT_EQ(url->port, 9443);
  EXPECT_EQ(url->username, "User");
  EXPECT_FALSE(parse_url("data:text/plain,x")->host.has_value());
  EXPECT_EQ(parse_url("http://[::1]:1/")->host, "[::1]");
}

}  // namespace
}  // namespace mvd::base
