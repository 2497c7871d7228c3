// The listener's client over real connections: TLS trust and identity, the requests it
// sends, the errors it makes of replies, redirects, proxies and cancellation.

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <future>
#include <thread>

#include "listener/api_client.h"
#include "support/agent_listener.h"
#include "support/run_async.h"
#include "support/scratch_dir.h"
#include "support/test_pki.h"

namespace mvd::listener {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// Keeps the proxy variables of the machine running the tests out of the client.
class NoProxyEnvironment {
 public:
  // Each variable that is set is saved before being removed, so it can be put back afterwards.
  NoProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  // Every name is unset first, which removes anything a test set and left behind. Then only the
  // values saved at construction are restored.
  ~NoProxyEnvironment() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  // Both the lower-case and upper-case spelling of each name are cleared.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Members initialize in order: no_proxy_ clears the environment before any client is built, and
// pki_ and dir_ exist before the PEM files are written from them.
class ClientTransport : public ::testing::Test {
 protected:
  // Builds a client for url, reporting make's error message through EXPECT if make fails.
  ApiClient client_for(const std::string& url, TlsFiles tls) {
    auto client = ApiClient::make(url, tls);
    EXPECT_TRUE(client) << client.error().message;
    return std::move(*client);
  }
  // trusting adds only the test CA; with_identity also adds the client certificate and key.
  TlsFiles trusting() { return {.ca_cert = ca_file_}; }
  TlsFiles with_identity() { return {.client_cert = cert_file_, .client_key = key_file_, .ca_cert = ca_file_}; }

  // Runs one call to completion on test::run_async, using the token "tok" unless a test passes
  // another.
  ClientResult<http::Reply> call(const ApiClient& client, ApiClient::Call c, std::string token = "tok") {
    return test::run_async(client.call(token, std::move(c)));
  }

  NoProxyEnvironment no_proxy_;
  test::TestPki pki_;
  mvd::testing::ScratchDir dir_;
  std::string ca_file_ = dir_.write("ca.pem", pki_.ca.cert_pem()).string();
  std::string cert_file_ = dir_.write("client.pem", pki_.client.cert_pem).string();
  std::string key_file_ = dir_.write("client.key", pki_.client.key_pem).string();
};

TEST_F(ClientTransport, SendsTheBearerTokenUserAgentAndJsonBody) {
  test::AgentListener listener({.pki = &pki_});
  listener.answer("checkin", {.body = "{}"});
  // The extra slashes after the server URL must not double up with the call's leading slash, as
  // the exact target check below shows.
  auto client = client_for(listener.url() + "//", trusting());
  auto reply = call(client, {.path = "/agent/v1/marovindale-agent/checkin", .json = R"({"a":1})"}, "secret-token");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "{}");

  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/agent/v1/marovindale-agent/checkin");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(seen[0].header("User-Agent"), "marovindale-agent/1.0.0-rc.7");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // The client adds no Accept-Encoding or Expect header of its own.
  EXPECT_EQ(seen[0].header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  // No identity is configured, so the listener records an empty certificate subject.
  EXPECT_EQ(seen[0].client_cert_subject, "");
}

TEST_F(ClientTransport, KeepsThePathPrefixOfTheServerUrl) {
  test::AgentListener listener({.pki = &pki_, .path_prefix = "/tenant-a"});
  // Whether the URL ends in no slash, one or three, every request must land under the prefix, as
  // the loop below checks for all three recorded requests.
  for (std::string suffix : {"", "/", "///"}) {
    auto client = client_for(listener.url() + suffix, trusting());
    auto reply = call(client, {.method = "GET", .path = "/agent/v1/marovindale-agent/config"});
    ASSERT_TRUE(reply) << reply.error().display();
  }
  for (const auto& seen : listener.requests()) {
    EXPECT_EQ(seen.target, "/tenant-a/agent/v1/marovindale-agent/config");
    EXPECT_EQ(seen.endpoint, "config");
    EXPECT_EQ(seen.method, "GET");
  }
}

TEST_F(ClientTransport, RefusesAServerItDoesNotTrust) {
  test::AgentListener listener({.pki = &pki_});
  // The system's roots alone do not know the test CA; the stranger's CA does not help.
  const auto stranger_ca = dir_.write("stranger.pem", pki_.stranger.cert_pem()).string();
  // There are two cases: no CA file, so only the system's roots, and a CA file holding only the
  // stranger's certificate.
  for (const TlsFiles& tls : {TlsFiles{}, TlsFiles{.ca_cert = stranger_ca}}) {
    auto reply = call(client_for(listener.url(), tls), {.path = "/agent/v1/marovindale-agent/enroll"});
    ASSERT_FALSE(reply);
    ASSERT_TRUE(reply.error().as_transport());
    // The message is the full request URL followed by the lower-level cause.
    EXPECT_TRUE(reply.error().display().starts_with("error sending the request to " + listener.url() +
                                                    "/agent/v1/marovindale-agent/enroll: "))
        << reply.error().display();
  }
  // The handshake fails before the listener records any request.
  EXPECT_TRUE(listener.requests().empty());
}

TEST_F(ClientTransport, TrustsEveryCertificateOfTheCaFile) {
  test::TestPki other;
  test::AgentListener first({.pki = &pki_});
  test::AgentListener second({.pki = &other});
  // The two PEM blocks are joined in one file. Each listener's certificate comes from a different
  // TestPki, so both calls succeed only if every block is loaded.
  const auto both = dir_.write("both.pem", pki_.ca.cert_pem() + "\n" + other.ca.cert_pem()).string();
  for (auto* listener : {&first, &second}) {
    auto reply = call(client_for(listener->url(), {.ca_cert = both}), {.path = "/agent/v1/marovindale-agent/unpair"});
    EXPECT_TRUE(reply) << reply.error().display();
  }
}

TEST_F(ClientTransport, PresentsItsCertificateUnderMutualTls) {
  test::AgentListener listener({.pki = &pki_, .require_client_cert = true});
  auto reply = call(client_for(listener.url(), with_identity()), {.path = "/agent/v1/marovindale-agent/unpair"});
  ASSERT_TRUE(reply) << reply.error().display();
  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client_cert_subject, "runner-1");

  // Without an identity, or with one the listener does not trust, there is no request.
  const auto intruder_cert = dir_.write("intruder.pem", pki_.stranger_client.cert_pem).string();
  const auto intruder_key = dir_.write("intruder.key", pki_.stranger_client.key_pem).string();
  for (const TlsFiles& tls :
       {trusting(), TlsFiles{.client_cert = intruder_cert, .client_key = intruder_key, .ca_cert = ca_file_}}) {
    auto refused = call(client_for(listener.url(), tls), {.path = "/agent/v1/marovindale-agent/unpair"});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().as_transport()) << refused.error().debug();
  }
  EXPECT_EQ(listener.requests().size(), 1u);
}

TEST_F(ClientTransport, TurnsErrorRepliesIntoStatusErrors) {
  test::AgentListener listener({.pki = &pki_});
  auto client = client_for(listener.url(), trusting());
  struct Case {
    std::string name;
    test::Answer answer;
    ClientError want;
  };
  // Here 498 ASCII bytes are followed by a three-byte character that would end past the cut. That
  // character is dropped whole rather than split, so the expected body keeps only the 498 x's.
  const std::string long_body = std::string(498, 'x') + "\xE2\x82\xAC" + "tail";
  const Case cases[] = {
      {"503 with Retry-After", {.status = 503, .body = "maintenance", .retry_after = " 120 "},
       ClientError::status(503, "maintenance", 120)},
      {"429 with a date", {.status = 429, .body = "", .retry_after = "Wed, 21 Oct 2026 07:28:00 GMT"},
       ClientError::status(429, "")},
      {"413", {.status = 413, .body = "too large"}, ClientError::status(413, "too large")},
      {"401", {.status = 401, .body = "unknown token"}, ClientError::status(401, "unknown token")},
      {"300 is not followed", {.status = 300, .body = "choose"}, ClientError::status(300, "choose")},
      {"long body cut before the straddling character", {.status = 500, .body = long_body},
       ClientError::status(500, std::string(498, 'x'))},
      {"invalid UTF-8 replaced", {.status = 502, .body = "bad \xFF gateway"},
       ClientError::status(502, "bad \xEF\xBF\xBD gateway")},
      {"body lost after the head", {.status = 500, .body = "par", .close_after_head = true},
       ClientError::status(500, "")},
  };
  for (const auto& c : cases) {
    // Each iteration sets the answer for its own next checkin before making the call.
    listener.answer_next("checkin", c.answer);
    auto reply = call(client, {.path = "/agent/v1/marovindale-agent/checkin", .json = "{}"});
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), c.want) << c.name << ": " << reply.error().debug();
  }
}

TEST_F(ClientTransport, LetsA403ThroughWhenAsked) {
  test::AgentListener listener({.pki = &pki_});
  listener.answer("config", {.status = 403, .body = "pending approval"});
  auto client = client_for(listener.url(), trusting());
  auto plain = call(client, {.method = "GET", .path = "/agent/v1/marovindale-agent/config"});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), ClientError::status(403, "pending approval"));
  // forbidden_ok turns the same 403 into an ordinary reply instead of a status error.
  auto allowed = call(client, {.method = "GET", .path = "/agent/v1/marovindale-agent/config", .forbidden_ok = true});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 403);
}

TEST_F(ClientTransport, ReportsASuccessBodyThatBreaksOffAsTransport) {
  test::AgentListener listener({.pki = &pki_});
  listener.answer("checkin", {.body = R"({"next_)", .close_after_head = true});
  auto reply = call(client_for(listener.url(), trusting()), {.path = "/agent/v1/marovindale-agent/checkin"});
  // The call succeeds because the status and head arrived. The truncated body fails only later,
  // when reply_body reads it.
  ASSERT_TRUE(reply);
  auto body = reply_body(std::move(*reply));
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().display().starts_with("error reading the reply body from ")) << body.error().display();
}

TEST_F(ClientTransport, SendsNoBodyAndNoContentTypeWithoutABody) {
  test::AgentListener listener({.pki = &pki_});
  // A Call with neither json nor form still sends a POST, with an empty body and no Content-Type.
  auto reply = call(client_for(listener.url(), trusting()), {.path = "/agent/v1/marovindale-agent/unpair"});
  ASSERT_TRUE(reply) << reply.error().display();
  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(ClientTransport, SendsMultipartFormsAndRefusesBadMediaTypes) {
  test::AgentListener listener({.pki = &pki_});
  auto client = client_for(listener.url(), trusting());
  std::vector<http::FormPart> form = {
      {.name = "results", .content_type = "application/json", .data = "[]"},
      {.name = "r-0", .filename = "r-0", .content_type = "image/png", .data = std::string("\x89PNG\0\r\n", 7)},
  };
  auto reply = call(client, {.path = "/agent/v1/marovindale-agent/results", .form = form});
  ASSERT_TRUE(reply) << reply.error().display();
  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The boundary is chosen by the client, so only the prefix is checked. The listener's
  // parse_multipart splits the body on it.
  EXPECT_TRUE(seen[0].header("Content-Type")->starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(seen[0].parts.size(), 2u);
  EXPECT_EQ(seen[0].parts[0].name, "results");
  EXPECT_EQ(seen[0].parts[0].filename, std::nullopt);
  EXPECT_EQ(seen[0].parts[0].content_type, "application/json");
  EXPECT_EQ(seen[0].parts[0].body, "[]");
  EXPECT_EQ(seen[0].parts[1].filename, "r-0");
  EXPECT_EQ(seen[0].parts[1].content_type, "image/png");
  // The data holds a NUL byte, hence the explicit length of 7; it must arrive byte for byte.
  EXPECT_EQ(seen[0].parts[1].body, std::string("\x89PNG\0\r\n", 7));

  // A CR LF in a part's content type would add a header line to the part. The client refuses
  // before sending, so the listener still holds one request.
  form[1].content_type = "image/png\r\nX-Injected: 1";
  auto refused = call(client, {.path = "/agent/v1/marovindale-agent/results", .form = form});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().as_transport());
  EXPECT_EQ(listener.requests().size(), 1u);
}

TEST_F(ClientTransport, RefusesATokenThatWouldBreakTheHeader) {
  test::AgentListener listener({.pki = &pki_});
  auto reply = call(client_for(listener.url(), trusting()), {.path = "/agent/v1/marovindale-agent/unpair"},
                    "tok\r\nX-Injected: 1");
  ASSERT_FALSE(reply);
  // The token is checked before any connection, and the refusal uses this exact transport message.
  EXPECT_EQ(reply.error(), ClientError::transport("the bearer token holds a control character"));
  EXPECT_TRUE(listener.requests().empty());
}

TEST_F(ClientTransport, CarriesTheTokenOnlyToTheSameOrigin) {
  test::AgentListener listener({.pki = &pki_});
  test::AgentListener elsewhere({.pki = &pki_});
  elsewhere.answer("/landing", {.body = "{}"});
  listener.answer("/landing", {.body = "{}"});
  // checkin redirects with 307 to the other listener's origin; config redirects with 302 to a
  // relative path on the same origin.
  listener.answer("checkin", {.status = 307, .headers = {{"Location", elsewhere.origin() + "/landing"}}});
  listener.answer("config", {.status = 302, .headers = {{"Location", "/landing"}}});
  auto client = client_for(listener.url(), trusting());

  auto away = call(client, {.path = "/agent/v1/marovindale-agent/checkin", .json = "{}"});
  ASSERT_TRUE(away) << away.error().display();
  auto there = elsewhere.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].path, "/landing");
  // The hop to the other origin arrives without Authorization.
  EXPECT_EQ(there[0].header("Authorization"), std::nullopt);

  auto home = call(client, {.method = "GET", .path = "/agent/v1/marovindale-agent/config"});
  ASSERT_TRUE(home) << home.error().display();
  auto here = listener.requests();
  // There are three requests here: the first checkin, config, and the same-origin /landing, which
  // keeps the bearer token.
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[2].path, "/landing");
  EXPECT_EQ(here[2].header("Authorization"), "Bearer tok");

  // Another host name on the same port and scheme is another origin too.
  const std::string renamed = "https://localhost:" + std::to_string(listener.port()) + "/landing";
  listener.answer("enroll", {.status = 302, .headers = {{"Location", renamed}}});
  auto named = call(client, {.path = "/agent/v1/marovindale-agent/enroll", .json = "{}"});
  ASSERT_TRUE(named) << named.error().display();
  here = listener.requests();
  // Two more requests arrive: enroll itself with the token, then /landing under Host localhost
  // without it.
  ASSERT_EQ(here.size(), 5u);
  EXPECT_EQ(here[3].header("Authorization"), "Bearer tok");
  EXPECT_EQ(here[4].path, "/landing");
  EXPECT_EQ(here[4].header("Host"), "localhost:" + std::to_string(listener.port()));
  EXPECT_EQ(here[4].header("Authorization"), std::nullopt);
}

TEST_F(ClientTransport, GoesThroughTheProxyOfTheEnvironment) {
  test::AgentListener proxy;  // plain HTTP: a forward proxy sees the absolute URL
  proxy.answer("/agent/v1/marovindale-agent/unpair", {.body = ""});
  setenv("HTTP_PROXY", proxy.origin().c_str(), 1);
  // The .invalid top-level name never resolves, so a reply proves the proxy carried the call.
  // HTTP_PROXY is unset right after make, which shows it is read when the client is built.
  auto client = client_for("http://listener.invalid", {});
  unsetenv("HTTP_PROXY");
  auto reply = call(client, {.path = "/agent/v1/marovindale-agent/unpair"});
  ASSERT_TRUE(reply) << reply.error().display();
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // A forward proxy receives the absolute URL as its request target.
  EXPECT_EQ(seen[0].target, "http://listener.invalid/agent/v1/marovindale-agent/unpair");

  // NO_PROXY exempts the host.
  setenv("HTTP_PROXY", proxy.origin().c_str(), 1);
  // NO_PROXY names the host of direct's URL, so that client connects straight to it and the
  // proxy's count stays at one.
  setenv("NO_PROXY", "127.0.0.1", 1);
  test::AgentListener direct;
  auto exempt = client_for(direct.url(), {});
  unsetenv("HTTP_PROXY");
  unsetenv("NO_PROXY");
  ASSERT_TRUE(call(exempt, {.path = "/agent/v1/marovindale-agent/unpair"}));
  EXPECT_EQ(direct.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(ClientTransport, DropsARequestPromptlyWhenItsAwaitIsCancelled) {
  test::AgentListener listener({.pki = &pki_});
  listener.answer("explore/poll", {.body = R"({"requests":[]})", .hold = true});
  auto client = client_for(listener.url(), trusting());
  // The listener holds the poll. The watcher cancels the timer once the request is in, so the
  // timer branch wins with index 1, and || then cancels the poll.
  auto race = [&]() -> asio::awaitable<int> {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    // The timer fires once the listener holds the request.
    std::thread watcher([&] {
      listener.wait_for_requests(1);
      // The cancel is posted to the coroutine's executor so the timer is only touched there, not
      // from the watcher thread.
      asio::post(executor, [&] { timer.cancel(); });
    });
    // Thirty seconds is only a ceiling; the watcher's cancel normally ends the wait long before.
    // as_tuple turns the aborted wait into a value instead of an exception.
    timer.expires_after(std::chrono::seconds(30));
    auto poll = client.call("tok", {.path = "/agent/v1/marovindale-agent/explore/poll", .json = "{}"});
    auto outcome = co_await (std::move(poll) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    // The thread captures listener, executor and timer by reference, so it is joined before the
    // frame ends.
    watcher.join();
    co_return static_cast<int>(outcome.index());
  };
  auto raced = test::run_async(race());
  EXPECT_EQ(raced, 1);
  // The listener must see the abandoned request's connection dropped.
  EXPECT_TRUE(listener.wait_for_abandoned(1));

  // The client still works afterwards.
  listener.answer("explore/poll", {.body = R"({"requests":[]})"});
  EXPECT_TRUE(call(client, {.path = "/agent/v1/marovindale-agent/explore/poll", .json = "{}"}));
}

TEST_F(ClientTransport, FailsAsTransportWhenNothingListens) {
  std::string url;
  {
    // Leaving this scope closes the listener, so nothing listens at the saved URL.
    test::AgentListener gone;
    url = gone.url();
  }
  auto reply = call(client_for(url, {}), {.path = "/agent/v1/marovindale-agent/unpair"});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().display().starts_with("error sending the request to " + url)) << reply.error().display();
  // client_for expects make to accept this string; the failure comes at the call, as a transport
  // error.
  auto bad = call(client_for("not a url", {}), {.path = "/x"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().as_transport());
}

}  // namespace
}  // namespace mvd::listener

namespace mvd::listener {
namespace {

TEST_F(ClientTransport, ReusesItsConnectionAndServesConcurrentCalls) {
  test::AgentListener listener({.pki = &pki_});
  auto client = client_for(listener.url(), trusting());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call(client, {.path = "/agent/v1/marovindale-agent/unpair"}));
  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The three sequential calls arrive on one connection.
  EXPECT_EQ(seen[1].connection, seen[0].connection);
  EXPECT_EQ(seen[2].connection, seen[0].connection);

  // Several tasks share one client; each call waits for its own reply.
  listener.answer("checkin", {.body = "{}", .delay = std::chrono::milliseconds(50)});
  asio::io_context ioc;
  int ok_count = 0;
  for (int i = 0; i < 5; ++i) {
    asio::co_spawn(
        ioc,
        // Parameters, not captures: a coroutine lambda's captures die with the lambda.
        [](const ApiClient copy, int* count) -> asio::awaitable<void> {
          ApiClient::Call checkin{.path = "/agent/v1/marovindale-agent/checkin", .json = "{}"};
          auto reply = co_await copy.call("tok", std::move(checkin));
          *count += reply.has_value();
        }(client, &ok_count),
        asio::detached);
  }
  // run returns once all five tasks finish; each task adds one only for a successful reply.
  ioc.run();
  EXPECT_EQ(ok_count, 5);
}

// A separate client has the same settings (here the trusted roots and the identity) but
// connections and a transfer thread of its own: its request opens a connection, and the
// first client's next request still reuses the first client's.
TEST_F(ClientTransport, ASeparateClientKeepsItsOwnConnections) {
  test::AgentListener listener({.pki = &pki_, .require_client_cert = true});
  auto client = client_for(listener.url(), with_identity());
  // separate can fail; its error carries a message like make's.
  auto separate = client.separate();
  ASSERT_TRUE(separate) << separate.error().message;
  const ApiClient::Call unpair{.path = "/agent/v1/marovindale-agent/unpair"};
  ASSERT_TRUE(call(client, unpair));
  ASSERT_TRUE(call(*separate, unpair));
  ASSERT_TRUE(call(client, unpair));
  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The separate client's request comes on a new connection but presents the same certificate
  // subject.
  EXPECT_NE(seen[1].connection, seen[0].connection);
  EXPECT_EQ(seen[2].connection, seen[0].connection);
  EXPECT_EQ(seen[1].client_cert_subject, seen[0].client_cert_subject);
  EXPECT_FALSE(seen[1].client_cert_subject.empty());
}

TEST_F(ClientTransport, TwoClientsOnOneRuntimeGetTheirOwnReplies) {
  // Each client numbers its transfers; the replies of both meet in one place per runtime,
  // so a number taken twice would hand one client's reply to the other and leave a call
  // waiting for ever.
  test::AgentListener first({.pki = &pki_});
  test::AgentListener second({.pki = &pki_});
  // The first listener answers 100 ms later, so the second reply comes back first while the first
  // call is still waiting.
  first.answer("checkin", {.body = R"({"from":"first"})", .delay = std::chrono::milliseconds(100)});
  second.answer("checkin", {.body = R"({"from":"second"})"});
  auto a = client_for(first.url(), trusting());
  auto b = client_for(second.url(), trusting());
  asio::io_context ioc;
  std::vector<std::string> bodies(2);
  // The client is taken by value as a parameter, for the same reason as in the previous test's
  // lambda.
  auto checkin = [](const ApiClient client, std::string* body) -> asio::awaitable<void> {
    ApiClient::Call call{.path = "/agent/v1/marovindale-agent/checkin", .json = "{}"};
    auto reply = co_await client.call("tok", std::move(call));
    *body = reply ? reply->body : "error: " + reply.error().display();
  };
  asio::co_spawn(ioc, checkin(a, &bodies[0]), asio::detached);
  asio::co_spawn(ioc, checkin(b, &bodies[1]), asio::detached);
  ioc.run();
  EXPECT_EQ(bodies[0], R"({"from":"first"})");
  EXPECT_EQ(bodies[1], R"({"from":"second"})");
}

TEST_F(ClientTransport, GivesUpWhenTheWholeRequestTakesTooLong) {
  // Plain HTTP: no handshake has to finish within the short limit on a loaded machine,
  // so the request reaches the listener before the limit abandons it.
  test::AgentListener listener;
  listener.answer("checkin", {.body = "{}", .delay = std::chrono::seconds(60)});
  // http::Client is used directly with a total limit of 3 seconds, far below the listener's 60
  // second delay.
  auto client = http::Client::make({.user_agent = "t", .total_timeout = std::chrono::seconds(3)});
  ASSERT_TRUE(client);
  http::Request request{.method = "POST", .url = listener.url() + "/agent/v1/marovindale-agent/checkin"};
  auto reply = test::run_async(client->send(request));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("error sending the request to " + request.url + ": "))
      << reply.error().message;
  // The listener must see the connection given up once the limit passes.
  EXPECT_TRUE(listener.wait_for_abandoned(1));
}

TEST_F(ClientTransport, SurvivesTheRuntimeEndingWhileARequestIsInFlight) {
  test::AgentListener listener({.pki = &pki_});
  listener.answer("explore/poll", {.body = R"({"requests":[]})", .hold = true});
  auto client = client_for(listener.url(), trusting());
  {
    asio::io_context ioc;
    // The copy is passed to the lambda as an argument, so the coroutine frame owns it.
    const ApiClient copy = client;
    asio::co_spawn(
        ioc,
        [](const ApiClient held) -> asio::awaitable<void> {
          ApiClient::Call poll{.path = "/agent/v1/marovindale-agent/explore/poll", .json = "{}"};
          co_await held.call("tok", std::move(poll));
        }(copy),
        asio::detached);
    // The context runs on its own thread, so this thread can wait for the request and then stop
    // it.
    std::thread runner([&] { ioc.run(); });
    listener.wait_for_requests(1);
    ioc.stop();
    runner.join();
  }  // the suspended task goes with its context; its transfer finds nobody waiting
  // Releasing the held reply lets the orphaned transfer finish with no one waiting; the next call
  // must still succeed.
  listener.release_held();
  listener.answer("explore/poll", {.body = R"({"requests":[]})"});
  EXPECT_TRUE(call(client, {.path = "/agent/v1/marovindale-agent/explore/poll", .json = "{}"}));
}


// Replies beyond their limit are given up there, with or without a length announced;
// the status and Retry-After of an error reply stay usable.
TEST_F(ClientTransport, GivesUpRepliesLargerThanTheirLimit) {
  test::AgentListener listener({.pki = &pki_});
  auto client = client_for(listener.url(), trusting());
  // This is 50 MiB, far over the default kReplyLimit, which the message spells "1 MiB".
  const std::string big(50 * 1024 * 1024, 'x');
  struct Case {
    std::string name;
    test::Answer answer;
    std::uint64_t limit;
    std::string limit_text;
  };
  // limit_text shows whole MiB, whole KiB for 4096, and plain bytes for 1000.
  const Case cases[] = {
      {"announced", {.body = big}, kReplyLimit, "1 MiB"},
      {"chunked without a length", {.body = big, .chunked = true}, kReplyLimit, "1 MiB"},
      {"one byte over", {.body = std::string(4097, 'x')}, 4096, "4 KiB"},
      {"one byte over, chunked", {.body = std::string(4097, 'x'), .chunked = true}, 4096, "4 KiB"},
      {"odd limit", {.body = std::string(1001, 'x')}, 1000, "1000 bytes"},
  };
  for (const auto& c : cases) {
    listener.answer_next("checkin", c.answer);
    auto reply = call(client, {.path = "/agent/v1/marovindale-agent/checkin", .json = "{}", .reply_limit = c.limit});
    // An over-limit success body does not fail the call. The reply keeps status 200 with an empty
    // body and puts the reason in body_error.
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().display();
    EXPECT_EQ(reply->status, 200) << c.name;
    EXPECT_TRUE(reply->body.empty()) << c.name << ": nothing of the body is kept";
    ASSERT_TRUE(reply->body_error) << c.name;
    EXPECT_EQ(*reply->body_error, "the reply from " + listener.url() +
                                      "/agent/v1/marovindale-agent/checkin is larger than the limit of " + c.limit_text)
        << c.name;
  }

  // Exactly at the limit passes.
  listener.answer_next("checkin", {.body = std::string(4096, 'y'), .chunked = true});
  auto exact = call(client, {.path = "/agent/v1/marovindale-agent/checkin", .json = "{}", .reply_limit = 4096});
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->body_error);
  EXPECT_EQ(exact->body.size(), 4096u);

  // An error reply keeps its status and pause.
  listener.answer_next("checkin", {.status = 503, .body = big, .retry_after = "30"});
  auto refused = call(client, {.path = "/agent/v1/marovindale-agent/checkin", .json = "{}"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ClientError::status(503, "", 30));
}

TEST_F(ClientTransport, ConfigurationMayBeLargerThanOtherReplies) {
  test::AgentListener listener({.pki = &pki_});
  const std::string two_mib(2 * 1024 * 1024, ' ');
  listener.answer("checkin", {.body = two_mib + "{}"});
  // About 2 MiB of padding: more than checkin may receive, within kConfigReplyLimit.
  listener.answer("config", {.body = R"({"abi":1,"revision":1,"journeys":[]})" + two_mib});
  auto client = client_for(listener.url(), trusting());
  // checkin's 2 MiB reply breaks the 1 MiB limit, so the call fails with that message.
  auto checkin = test::run_async(client.checkin("tok", CheckinRequest{}));
  ASSERT_FALSE(checkin);
  EXPECT_NE(checkin.error().display().find("is larger than the limit of 1 MiB"), std::string::npos)
      << checkin.error().display();
  auto config = test::run_async(client.config("tok"));
  ASSERT_TRUE(config) << config.error().display();
  // config yields an optional, which is present here.
  ASSERT_TRUE(*config);
  EXPECT_EQ((*config)->revision, 1);

  // This is one byte over the config limit, sent chunked so no length is announced beforehand.
  listener.answer("config", {.body = std::string(kConfigReplyLimit + 1, ' '), .chunked = true});
  auto too_big = test::run_async(client.config("tok"));
  ASSERT_FALSE(too_big);
  EXPECT_NE(too_big.error().display().find("is larger than the limit of 16 MiB"), std::string::npos)
      << too_big.error().display();
}

}  // namespace
}  // namespace mvd::listener
