// Every endpoint of the listener's client against the test listener over HTTPS with the
// extra CA, with and without mutual TLS.

#include <gtest/gtest.h>

#include <thread>

#include "listener/api_client.h"
#include "support/agent_listener.h"
#include "support/run_async.h"
#include "support/scratch_dir.h"
#include "support/test_pki.h"

namespace mvd::listener {
namespace {

// Runs every endpoint test twice. With false, only the server side uses TLS and the client trusts
// the extra CA. With true, the client also presents its certificate and key, which the test
// listener then requires.
class Endpoints : public ::testing::TestWithParam<bool> {
 protected:
  Endpoints() {
    // A proxy variable would route the requests away from the local listener, so each one is
    // expected to be unset.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      EXPECT_EQ(std::getenv(name), nullptr) << name << " is set; these tests talk to 127.0.0.1 directly";
    TlsFiles tls{.ca_cert = ca_};
    if (GetParam()) {
      tls.client_cert = cert_;
      tls.client_key = key_;
    }
    // The trailing slash given here never shows up in the recorded targets, which all start with
    // /t/agent/v1, so the client must trim it before building paths.
    auto made = ApiClient::make(listener_.url() + "/", tls);
    EXPECT_TRUE(made) << made.error().message;
    client_.emplace(std::move(*made));
  }

  // Copies the recorded requests into seen_ so that the returned reference stays valid after the
  // call. It expects exactly one request and, under mutual TLS, checks that the certificate
  // subject the listener saw is runner-1.
  const test::RecordedRequest& only_request() {
    seen_ = listener_.requests();
    EXPECT_EQ(seen_.size(), 1u);
    if (GetParam() && !seen_.empty()) {
      EXPECT_EQ(seen_.back().client_cert_subject, "runner-1");
    }
    return seen_.back();
  }

  // Members initialize in declaration order, so pki_ and dir_ must come before the PEM files
  // written from them, and those files must come before listener_, which takes a pointer to pki_.
  test::TestPki pki_;
  mvd::testing::ScratchDir dir_;
  std::string ca_ = dir_.write("ca.pem", pki_.ca.cert_pem()).string();
  std::string cert_ = dir_.write("client.pem", pki_.client.cert_pem).string();
  std::string key_ = dir_.write("client.key", pki_.client.key_pem).string();
  // The /t prefix makes every recorded target start with /t, which shows that the client keeps the
  // path prefix of its base URL.
  test::AgentListener listener_{{.pki = &pki_, .require_client_cert = GetParam(), .path_prefix = "/t"}};
  std::optional<ApiClient> client_;
  std::vector<test::RecordedRequest> seen_;
  const std::string token_ = "mvd_rt_abc";
};

// Names the two runs ServerTls and MutualTls in test output.
INSTANTIATE_TEST_SUITE_P(Tls, Endpoints, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MutualTls" : "ServerTls"; });

// Expects the client to add os, arch and version to the request body by itself, and to ignore the
// unknown extra key in the reply.
TEST_P(Endpoints, Enroll) {
  listener_.answer_next("enroll", {.body = R"({"instance_id":"i-1","token":"mvd_rt_new","extra":[1]})"});
  EnrollRequest request{.hostname = "pc-1", .browser = BrowserStatus{.concurrency = 2}};
  auto reply = test::run_async(client_->enroll("enroll-token", request));
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(*reply, (EnrollResponse{.instance_id = "i-1", .token = "mvd_rt_new"}));
  const auto& seen = only_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/t/agent/v1/marovindale-agent/enroll");
  EXPECT_EQ(seen.header("Authorization"), "Bearer enroll-token");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, R"({"hostname":"pc-1","os":"windows","arch":"x86_64","version":"1.0.0-rc.7",)"
                       R"("browser":{"available":false,"concurrency":2,"message":null}})");

  // A reply that succeeds at the HTTP level but fails to decode counts as a transport error, not a
  // status error. Column 21 is the closing brace, where the missing token is noticed.
  listener_.answer_next("enroll", {.body = R"({"instance_id":"i-1"})"});
  auto no_token = test::run_async(client_->enroll("enroll-token", request));
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error(),
            ClientError::transport("the reply body could not be decoded: missing field `token` at line 1 column 21"));

  // A non-success status keeps the reply body as the error text.
  listener_.answer_next("enroll", {.status = 401, .body = "unknown enrollment token"});
  auto refused = test::run_async(client_->enroll("enroll-token", request));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ClientError::status(401, "unknown enrollment token"));
}

TEST_P(Endpoints, Checkin) {
  CheckinRequest request{.browser = BrowserStatus{.concurrency = 2}};
  // Whitespace around the reply is accepted, and an empty object yields the defaults: no artifact
  // and a 60-second next check-in.
  listener_.answer_next("checkin", {.body = " {} \n"});
  auto reply = test::run_async(client_->checkin(token_, request));
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(*reply, (CheckinResponse{.desired_artifact = std::nullopt, .next_checkin_s = 60}));
  const auto& seen = only_request();
  EXPECT_EQ(seen.header("Authorization"), "Bearer mvd_rt_abc");
  EXPECT_EQ(seen.body, R"({"version":"1.0.0-rc.7","applied_artifact":null,"health":"healthy","message":null,)"
                       R"("browser":{"available":false,"concurrency":2,"message":null},"results_dropped":0})");

  struct Case {
    std::string name;
    test::Answer answer;
    std::string want;  // display text of the error, or the reply record
  };
  // In the over-deep case, {"x": takes five columns, so column 132 is the 127th bracket, the 128th
  // nesting level counting the outer object; that is where the reader stops. In "{} {}" the second
  // value begins at column 4 and counts as trailing characters.
  const Case cases[] = {
      {"artifact", {.body = R"({"desired_artifact":"a-2","next_checkin_s":5})"}, R"({"desired_artifact":"a-2","next_checkin_s":5})"},
      {"text after the value", {.body = "{} {}"}, "the reply body could not be decoded: trailing characters at line 1 column 4"},
      {"not JSON", {.body = "<html>"}, "the reply body could not be decoded: expected value at line 1 column 1"},
      {"503 with Retry-After", {.status = 503, .body = "maintenance", .retry_after = "120"}, "HTTP 503: maintenance"},
      {"over-deep", {.body = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}"},
       "the reply body could not be decoded: recursion limit exceeded at line 1 column 132"},
  };
  for (const auto& c : cases) {
    listener_.answer_next("checkin", c.answer);
    auto got = test::run_async(client_->checkin(token_, request));
    EXPECT_EQ(got ? base::to_json_text(*got) : got.error().display(), c.want) << c.name;
    // A Retry-After of 120 is read from the 503 reply and exposed as a 120-second wait.
    if (!got && c.answer.retry_after) {
      EXPECT_EQ(got.error().retry_wait(), std::chrono::seconds(120));
    }
  }
}

// Journeys in the config reply use the nine-element array form, and the browser section comes back
// as a JSON value that can be dumped, not as a typed record.
TEST_P(Endpoints, Config) {
  listener_.answer_next(
      "config", {.body = R"({"abi":1,"revision":42,"journeys":[["j","1m","5s",{"startUrl":"https://x"},null,{},true,"s","h"]],"secrets":{"db":"pw"}})"});
  auto served = test::run_async(client_->config(token_));
  ASSERT_TRUE(served) << served.error().display();
  ASSERT_TRUE(served->has_value());
  EXPECT_EQ((*served)->revision, 42);
  ASSERT_EQ((*served)->journeys.size(), 1u);
  ASSERT_TRUE((*served)->journeys[0].browser);
  EXPECT_EQ((*served)->journeys[0].browser->dump(), R"({"startUrl":"https://x"})");
  EXPECT_EQ((*served)->secrets.at("db"), "pw");
  const auto& seen = only_request();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/t/agent/v1/marovindale-agent/config");
  EXPECT_EQ(seen.body, "");

  // A 403 is not an error: the call succeeds but holds no config. A 401, by contrast, fails with a
  // status error.
  listener_.answer_next("config", {.status = 403, .body = "pending approval"});
  auto pending = test::run_async(client_->config(token_));
  ASSERT_TRUE(pending) << pending.error().display();
  EXPECT_FALSE(pending->has_value());

  listener_.answer_next("config", {.status = 401, .body = "token revoked"});
  auto revoked = test::run_async(client_->config(token_));
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error(), ClientError::status(401, "token revoked"));

  // A revision sent as a string is a decode failure, reported at column 23, where the string "7"
  // ends.
  listener_.answer_next("config", {.body = R"({"abi":1,"revision":"7","journeys":[]})"});
  auto malformed = test::run_async(client_->config(token_));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(), ClientError::transport("the reply body could not be decoded: invalid type: string "
                                                      "\"7\", expected i64 at line 1 column 23"));
}

// Results are sent as multipart. The first part is JSON, named results with no filename, and holds
// the written run array. Then comes one part per evidence item, named and filenamed by its part
// id, typed by its media_type and carrying its bytes unchanged.
TEST_P(Endpoints, Results) {
  journey::RunResult result;
  result.run_id = base::Uuid::parse("0193c0de-0000-7000-8000-00000000000a").value();
  result.journey = "login";
  result.script_hash = "h";
  result.started_at = base::UtcTime(std::chrono::milliseconds(1765700000123));
  // The length argument to std::string keeps the two trailing NUL bytes, so the body comparison
  // proves that binary data passes through intact.
  result.evidence.push_back({.part = "0193c0de-0000-7000-8000-00000000000a-0",
                             .step = 0,
                             .kind = journey::EvidenceKind::screenshot,
                             .media_type = "image/png",
                             .data = std::string("\x89PNG\r\n\x1a\n\0\0", 10)});
  auto reply = test::run_async(client_->results(token_, {result}));
  ASSERT_TRUE(reply) << reply.error().display();
  ASSERT_EQ(reply->items.size(), 1u);
  EXPECT_EQ(reply->items[0].run_id, result.run_id);
  EXPECT_EQ(reply->items[0].status, ReceiptStatus::stored);

  const auto& seen = only_request();
  EXPECT_EQ(seen.target, "/t/agent/v1/marovindale-agent/results");
  EXPECT_EQ(seen.header("Authorization"), "Bearer mvd_rt_abc");
  ASSERT_EQ(seen.parts.size(), 2u);
  EXPECT_EQ(seen.parts[0].name, "results");
  EXPECT_EQ(seen.parts[0].filename, std::nullopt);
  EXPECT_EQ(seen.parts[0].content_type, "application/json");
  EXPECT_EQ(seen.parts[0].body, write_run_results_array({result}));
  EXPECT_EQ(seen.parts[1].name, "0193c0de-0000-7000-8000-00000000000a-0");
  EXPECT_EQ(seen.parts[1].filename, "0193c0de-0000-7000-8000-00000000000a-0");
  EXPECT_EQ(seen.parts[1].content_type, "image/png");
  EXPECT_EQ(seen.parts[1].body, result.evidence[0].data);

  listener_.answer_next("results", {.status = 413, .body = "request too large"});
  auto too_large = test::run_async(client_->results(token_, {result}));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().http_status(), 413);

  // A receipt whose run_id is not a UUID fails to decode and surfaces as a transport error.
  listener_.answer_next("results", {.body = R"({"items":[{"run_id":"x","status":"stored"}]})"});
  auto bad_receipt = test::run_async(client_->results(token_, {result}));
  ASSERT_FALSE(bad_receipt);
  EXPECT_TRUE(bad_receipt.error().as_transport());

  // A media type containing CR LF would inject a header, so the client refuses it before sending.
  // The listener still holds only the three earlier requests.
  result.evidence[0].media_type = "image/png\r\nX-Injected: yes";
  auto refused = test::run_async(client_->results(token_, {result}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().as_transport());
  EXPECT_EQ(listener_.requests().size(), 3u);
}

TEST_P(Endpoints, ExplorePollWaitsForTheHeldReply) {
  ExploreStatus status{.capacity = 2};
  // The listener holds the poll reply until it is released. A second thread waits for the first
  // request to arrive and then releases it, and the join before the checks ensures that thread has
  // finished.
  std::thread releaser([&] {
    listener_.wait_for_requests(1);
    listener_.release_held();
  });
  auto reply = test::run_async(client_->explore_poll(token_, status));
  releaser.join();
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_TRUE(reply->requests.empty());
  EXPECT_EQ(only_request().body, R"({"sessions":[],"capacity":2})");

  // The id arrives in uppercase, is accepted, and is written back in lowercase.
  listener_.answer_next("explore/poll",
                        {.body = R"({"requests":[{"id":"0193C0DE-0000-7000-8000-00000000000A","session":"0193c0de-0000-7000-8000-00000000000b","op":"run","body":{"journey":"login"}}]})"});
  auto work = test::run_async(client_->explore_poll(token_, status));
  ASSERT_TRUE(work) << work.error().display();
  ASSERT_EQ(work->requests.size(), 1u);
  EXPECT_EQ(work->requests[0].op, "run");
  EXPECT_EQ(work->requests[0].id.to_string(), "0193c0de-0000-7000-8000-00000000000a");
  ASSERT_TRUE(work->requests[0].body);
  EXPECT_EQ(work->requests[0].body->dump(), R"({"journey":"login"})");
}

TEST_P(Endpoints, ExploreAnswerAndUnpairReadNoReply) {
  // Both endpoints read no reply, so a body that is not JSON, even one labelled text/html, still
  // counts as success.
  listener_.answer("explore/answers", {.body = "<not json>", .content_type = "text/html"});
  listener_.answer("unpair", {.body = "whatever"});
  // Uuid::parse accepts 32 uppercase hex digits without hyphens. The request body writes the id
  // hyphenated and lowercase, and the answer object's keys come out in byte order.
  ExploreAnswer answer{.id = base::Uuid::parse("0193C0DE00007000800000000000000A").value(),
                       .answer = base::Json{{"url", "u"}, {"title", "t"}, {"app", "a"}}};
  auto answered = test::run_async(client_->explore_answer(token_, answer));
  ASSERT_TRUE(answered) << answered.error().display();
  auto unpaired = test::run_async(client_->unpair(token_));
  ASSERT_TRUE(unpaired) << unpaired.error().display();
  auto seen = listener_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/t/agent/v1/marovindale-agent/explore/answers");
  EXPECT_EQ(seen[0].body, R"({"id":"0193c0de-0000-7000-8000-00000000000a","answer":{"app":"a","title":"t","url":"u"}})");
  EXPECT_EQ(seen[1].target, "/t/agent/v1/marovindale-agent/unpair");
  // unpair sends no body and no Content-Type header.
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].header("Content-Type"), std::nullopt);

  // A 404 from unpair is an error that carries the status and the body text.
  listener_.answer("unpair", {.status = 404, .body = "no such runner"});
  auto gone = test::run_async(client_->unpair(token_));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ClientError::status(404, "no such runner"));
}

}  // namespace
}  // namespace mvd::listener
