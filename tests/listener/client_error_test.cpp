/*
 * Tests for how the listener handles failed server replies and its HTTP settings. They cover
 * parsing a Retry-After value as plain seconds, and cleaning and cutting an error body to
 * kErrorBodyLimit bytes. They also cover turning a reply into an optional ClientError, rendering
 * and capping that error's wait, choosing a proxy from environment variables, and checking
 * media-type strings. Each test runs a table of cases through one function and streams the case's
 * input or name after each expectation, so a failure names its row. The proxy test passes its own
 * lookup callback, so no case reads the process environment.
 */
#include "listener/client_error.h"

#include <gtest/gtest.h>

#include <map>

#include "listener/http.h"
#include "listener/proxy.h"

namespace mvd::listener {
namespace {

// Only an optional single leading '+' and surrounding spaces or tabs are tolerated. The digits
// must fit in 64 bits, so 18446744073709551615 parses and one more fails. Signs, fractions, inner
// spaces, date forms and non-ASCII or control bytes all give nullopt rather than a wait.
TEST(RetryAfter, ParsesPlainSecondsOnly) {
  struct Case {
    std::string_view value;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"120", 120},
      {"  120\t", 120},
      {"\t120 ", 120},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++7", std::nullopt},
      {"+ 7", std::nullopt},
      {"1 2", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"12\xC3\xA9", std::nullopt},
      {"12\x01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.want) << c.value;
}

// The expected results assume kErrorBodyLimit is 500. In the invalid case, 495 'a' bytes plus two
// 3-byte replacements would reach 501, so the cut keeps 495 plus one replacement, 498 bytes, and
// never leaves half a replacement.
TEST(ErrorBody, RepairsThenCutsOnACharacterBoundary) {
  const std::string ascii600(600, 'a');
  const std::string ascii500(500, 'a');
  // A 3-byte character on bytes 498..500 (counted from 0) is dropped whole.
  const std::string straddling = std::string(498, 'a') + "\xE2\x82\xAC" + "zz";
  // Invalid bytes become U+FFFD (3 bytes each) before the limit applies.
  const std::string invalid = std::string(495, 'a') + "\xFF\xFE" + "bbbb";
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  // Bytes that can never form a valid sequence, like the surrogate lead or the overlong lead, each
  // become their own replacement. A valid prefix cut short, like the two-byte truncated case,
  // becomes a single one.
  const Case cases[] = {
      {"600 ascii bytes keep 500", ascii600, ascii500},
      {"exactly 500 bytes stay whole", ascii500, ascii500},
      {"character straddling byte 500", straddling, std::string(498, 'a')},
      {"invalid bytes replaced before the cut", invalid, std::string(495, 'a') + "\xEF\xBF\xBD"},
      {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"truncated sequence is one replacement", "a\xE2\x82z", "a\xEF\xBF\xBDz"},
      {"surrogate encoding is invalid", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong encoding is invalid", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid multibyte text kept", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x99\x82", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x99\x82"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    const auto got = error_body_text(c.bytes);
    EXPECT_EQ(got, c.want) << c.name;
    // The size bound is checked on every row, so even input that grows when repaired must come
    // back within the limit.
    EXPECT_LE(got.size(), kErrorBodyLimit) << c.name;
  }
}

// Only 200 to 299 count as success; 1xx (199) and 3xx are errors just like 4xx and 5xx. The reply
// body is carried into the error as it arrived.
TEST(CheckResponse, PassesSuccessAndTurnsTheRestIntoStatusErrors) {
  for (unsigned status : {200u, 204u, 299u}) {
    http::Reply reply{.status = static_cast<std::uint16_t>(status)};
    EXPECT_FALSE(check_response(reply)) << status;
  }
  for (unsigned status : {300u, 401u, 403u, 413u, 429u, 503u, 199u}) {
    http::Reply reply{.status = static_cast<std::uint16_t>(status), .body = "nope"};
    auto error = check_response(reply);
    ASSERT_TRUE(error) << status;
    EXPECT_EQ(*error, ClientError::status(static_cast<std::uint16_t>(status), "nope")) << status;
  }
}

// Header lookup ignores case and takes the first match, so 120 wins over 7. Because body_error is
// set, the partly received body is dropped and the error holds an empty body.
TEST(CheckResponse, TakesTheFirstRetryAfterAndKeepsNoBodyThatFailedToArrive) {
  http::Reply reply{.status = 503,
                    .headers = {{"retry-after", "120"}, {"Retry-After", "7"}},
                    .body = "partial",
                    .body_error = "connection reset"};
  auto error = check_response(reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ClientError::status(503, "", 120));
}

// display() shows only the status and body, or the transport text. debug() also shows the retry
// wait. retry_wait() is nullopt unless a status error carries a Retry-After.
TEST(ClientError, DisplaysAndSaturatesItsWait) {
  EXPECT_EQ(ClientError::status(503, "maintenance").display(), "HTTP 503: maintenance");
  EXPECT_EQ(ClientError::status(503, "").display(), "HTTP 503: ");
  EXPECT_EQ(ClientError::transport("error sending the request to x: refused").display(),
            "error sending the request to x: refused");
  EXPECT_EQ(ClientError::status(429, "slow", 3).debug(), R"(Status { status: 429, body: "slow", retry_after: 3s })");
  EXPECT_EQ(ClientError::transport("t").debug(), R"(Transport("t"))");

  EXPECT_EQ(ClientError::status(503, "", 120).retry_wait(), std::chrono::seconds(120));
  EXPECT_EQ(ClientError::status(503, "").retry_wait(), std::nullopt);
  EXPECT_EQ(ClientError::transport("x").retry_wait(), std::nullopt);
  // UINT64_MAX seconds does not fit a signed chrono count, so retry_wait() returns
  // kLongestRetryWait instead of the raw value.
  const auto huge = ClientError::status(503, "", UINT64_MAX).retry_wait();
  ASSERT_TRUE(huge);
  EXPECT_EQ(*huge, kLongestRetryWait);
  // The saturated wait can still be added to a clock's present time.
  const auto deadline = std::chrono::steady_clock::now() + *huge;
  EXPECT_GT(deadline, std::chrono::steady_clock::now());
}

// The lambda turns a map into the lookup callback. The cases fix precedence: lower-case spelling
// over upper-case, the scheme's own variable over ALL_PROXY, and an empty value treated as unset.
// An https URL, with its scheme matched in any case, never falls back to HTTP_PROXY.
TEST(Proxies, ComeFromBothCasesOfTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  auto settings = [](const Env& env) {
    return http::ProxySettings::from_environment([&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  struct Case {
    std::string name;
    Env env;
    std::string url;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"upper-case HTTP_PROXY is honoured", {{"HTTP_PROXY", "http://p:1"}}, "http://l/x", "http://p:1"},
      {"lower case wins", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://l/", "http://low:1"},
      {"https URLs take HTTPS_PROXY", {{"HTTP_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://b:1"}}, "https://l/",
       "http://b:1"},
      {"ALL_PROXY when the scheme has none", {{"ALL_PROXY", "socks5://c:1"}}, "https://l/", "socks5://c:1"},
      {"the scheme's own before ALL_PROXY", {{"all_proxy", "http://c:1"}, {"https_proxy", "http://b:1"}}, "HTTPS://l/",
       "http://b:1"},
      {"an empty value is unset", {{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}}, "http://l/", "http://up:1"},
      {"nothing set", {}, "https://l/", std::nullopt},
      {"HTTP_PROXY is not used for https", {{"HTTP_PROXY", "http://a:1"}}, "https://l/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(settings(c.env).for_url(c.url), c.want) << c.name;
  // NO_PROXY is kept as raw text, and as with the proxy variables the lower-case spelling wins.
  EXPECT_EQ(settings({{"NO_PROXY", "127.0.0.1,.internal"}}).no_proxy, "127.0.0.1,.internal");
  EXPECT_EQ(settings({{"no_proxy", "a"}, {"NO_PROXY", "b"}}).no_proxy, "a");
}

// Strings must be type/subtype with optional parameters. The rejected set includes an embedded CR
// LF, which would end a header line, a quote and a control byte.
TEST(MediaType, AcceptsTypeSlashSubtypeWithParameters) {
  for (auto good : {"application/json", "image/png", "image/jpeg", "text/plain; charset=utf-8", "application/vnd.x+json"})
    EXPECT_TRUE(http::is_media_type(good)) << good;
  for (auto bad : {"", "png", "image/", "/png", "image png", "image/png\r\nX-Evil: 1", "ima\"ge/png", "image/p\x01ng"})
    EXPECT_FALSE(http::is_media_type(bad)) << bad;
}

}  // namespace
}  // namespace mvd::listener
