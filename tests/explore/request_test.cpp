/*
 * Tests how an explore request becomes a JSON answer. It drives answer_explore_request against an
 * Explorer built on fake engines, and handle_explore_request against a local listener. Every
 * Explorer comes from the fixture's make, which sets its capacity, an optional job runner and the
 * API URL. Tests compare the exact written JSON text. The fixture shares one two-thread runtime,
 * one manual clock and one FakeEngines, so a test can change engine errors or liveness between
 * requests. Requests that reuse a session id address the same session.
 */
#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "explore/explorer.h"
#include "explore/request.h"
#include "explore_fakes.h"
#include "support/agent_listener.h"
#include "support/manual_time.h"

namespace mvd::explore {
namespace {

using namespace std::chrono_literals;
using journey::testing::run_task;
using testing::FakeEngines;
using testing::id;

// Each request gets a fresh id from a counter that every test in the process shares, so no two
// requests collide. The first call yields id(101). The session argument is the id of the session
// the request addresses.
listener::ExploreRequest request(std::string op, int session, std::optional<base::Json> body = std::nullopt) {
  static int next = 100;
  return listener::ExploreRequest{id(++next), id(session), std::move(op), std::move(body)};
}

// Builds a complete journey under the key "journey". Keys of target are merged over the defaults,
// so a caller adds "browser" or "desktop", or replaces any default field.
base::Json journey_body(base::Json target) {
  base::Json j = {{"name", "checkout"}, {"interval", "5m"}, {"timeout", "30s"}, {"script", "print('hi');"},
                  {"script_hash", "h"}, {"secrets", {{"pw", "shop_password"}}}};
  // A later key overwrites, so passing both browser and desktop keeps both and yields a journey
  // with two targets.
  for (auto& [k, v] : target.items()) j[k] = v;
  return base::Json{{"journey", j}};
}

struct RequestTest : ::testing::Test {
  // Declared first: the runtime's tasks wait on it until they are destroyed.
  mvd::test::ManualTime time{base::UtcTime{}};
  base::Runtime rt{2};
  // Shared with every Explorer this fixture makes, so a test can set engine errors or inspect
  // sessions after make.
  std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>(rt.executor());

  // A capacity of 0 gives an Explorer on which exploration is off. Without jobs, a "run" request
  // is refused. Only the last test passes a listener's URL, because it posts answers.
  std::shared_ptr<Explorer> make(std::uint32_t capacity, std::optional<JobRunner> jobs = std::nullopt,
                                 std::string url = "http://127.0.0.1:9") {
    auto api = listener::ApiClient::make(url, {});
    return std::make_shared<Explorer>(rt.executor(), std::move(*api), "mvr_token", engines, capacity, std::move(jobs),
                                      time);
  }
  // Runs the coroutine to completion on rt and writes the JSON as text, so expectations pin key
  // order and escaping exactly.
  std::string answer(Explorer& e, const listener::ExploreRequest& r) {
    return base::write_json_text(run_task(rt, answer_explore_request(e, r)));
  }
};

// Every refusal is answered with a JSON object holding one "error" key; the task itself does not
// fail.
TEST_F(RequestTest, RefusalsAreErrorObjects) {
  auto e = make(2);
  auto off = make(0);
  struct Case {
    std::string name;
    Explorer* explorer;
    listener::ExploreRequest request;
    std::string want;
  };
  // Op names match case-sensitively, so "Open" is refused. Closing a session that is not held
  // answers {} even with exploration off. A do or observe of a session that is not held gets the
  // same not-held message whether exploration is on or off. A journey with both targets fails
  // journey validation, and an app outside the runner's desktop_apps is refused.
  const Case cases[] = {
      {"unknown op", e.get(), request("scroll", 1), R"({"error":"unknown request \"scroll\"; update Marovindale Agent"})"},
      {"wrong case", e.get(), request("Open", 1), R"({"error":"unknown request \"Open\"; update Marovindale Agent"})"},
      {"open while off", off.get(), request("open", 1, base::Json::object()),
       R"({"error":"exploration is not enabled on this runner"})"},
      {"try while off", off.get(), request("try", 1, journey_body({{"browser", {{"startUrl", "https://a/"}}}})),
       R"({"error":"exploration is not enabled on this runner"})"},
      {"close of nothing while off", off.get(), request("close", 1), "{}"},
      {"do of nothing", e.get(), request("do", 1, base::Json{{"script", "1"}}),
       R"x({"error":"this runner does not hold the session (it restarted, or the session expired)"})x"},
      {"observe of nothing while off", off.get(), request("observe", 1),
       R"x({"error":"this runner does not hold the session (it restarted, or the session expired)"})x"},
      {"run without a job runner", e.get(), request("run", 1, base::Json{{"journey", "x"}}),
       R"({"error":"this runner runs no journeys"})"},
      {"try without journey", e.get(), request("try", 1, base::Json::object()),
       R"({"error":"the request has no journey"})"},
      {"try with both targets", e.get(),
       request("try", 1, journey_body({{"browser", {{"startUrl", "https://a/"}}}, {"desktop", {{"app", "notepad"}}}})),
       R"({"error":"invalid journey: a journey has either browser or desktop"})"},
      {"desktop app not listed", e.get(), request("open", 1, base::Json{{"app", "calc"}}),
       R"({"error":"desktop_apps of this runner does not list \"calc\""})"},
  };
  // The case name labels whichever row fails.
  for (const auto& c : cases) EXPECT_EQ(answer(*c.explorer, c.request), c.want) << c.name;

  // Open bodies that are not objects (null, a string, a number) are refused. Only the message
  // prefix is pinned.
  for (auto body : {base::Json(nullptr), base::Json("x"), base::Json(3)}) {
    auto got = answer(*e, request("open", 1, body));
    EXPECT_TRUE(got.starts_with(R"({"error":"invalid open request: )")) << got;
  }
  // A journey key that is present but null is an invalid journey, unlike a missing key, which gets
  // "the request has no journey".
  auto null_journey = answer(*e, request("try", 1, base::Json{{"journey", nullptr}}));
  EXPECT_TRUE(null_journey.starts_with(R"({"error":"invalid journey: )")) << null_journey;
}

// Start failures of an engine come back as error objects whose message is prefixed with the engine
// kind.
TEST_F(RequestTest, EngineFailuresCarryTheirPrefix) {
  auto e = make(2);
  engines->browser_error = "chromium: not found";
  EXPECT_EQ(answer(*e, request("open", 1, base::Json::object())), R"({"error":"browser: chromium: not found"})");
  engines->desktop_error = "desktop worker: none here";
  // A different session id keeps this open apart from the failed one before it.
  EXPECT_EQ(answer(*e, request("open", 2, base::Json{{"app", "notepad"}})),
            R"({"error":"desktop: desktop worker: none here"})");
  // The failed desktop open gave the permit back.
  EXPECT_TRUE(engines->try_desktop());
}

// There is one desktop permit: a desktop session refuses any other desktop open until it is
// closed.
TEST_F(RequestTest, ADesktopSessionHoldsTheDesktopUntilClosed) {
  auto e = make(2);
  // run_task is called directly here so the test can read fields of the JSON object instead of
  // text.
  auto opened = run_task(rt, answer_explore_request(*e, request("open", 1, base::Json{{"app", "notepad"}})));
  EXPECT_EQ(opened["result"], "passed") << opened.dump();
  // A second session id is refused with the busy message while session 1 holds the desktop.
  EXPECT_EQ(answer(*e, request("open", 2, base::Json{{"app", "notepad"}})),
            R"({"error":"the desktop of this runner is busy (another session or a desktop journey); try again shortly"})");
  EXPECT_EQ(answer(*e, request("close", 1)), "{}");
  EXPECT_EQ(engines->desktop->last_closes->load(), 1);
  // try_desktop succeeds only while the permit is free, which shows that close released it.
  EXPECT_TRUE(engines->try_desktop());
}

// A session lives from open to close. Scripts run in it, observe reads it, and a repeated close
// stays harmless.
TEST_F(RequestTest, SessionsLiveFromOpenToClose) {
  auto e = make(2);
  auto opened = run_task(rt, answer_explore_request(*e, request("open", 1, base::Json{{"start_url", "https://a/"}})));
  EXPECT_EQ(opened["result"], "passed");
  auto done = run_task(rt, answer_explore_request(*e, request("do", 1, base::Json{{"script", "print('x')"}})));
  EXPECT_EQ(done["output"], "x\n");
  auto same = run_task(rt, answer_explore_request(*e, request("do", 1, base::Json{{"script", 5}})));
  EXPECT_EQ(same["output"], nullptr);  // a script that is no text observes
  // No screenshot was asked for, so none is returned.
  EXPECT_EQ(same["screenshot"], nullptr);
  auto shot = run_task(rt, answer_explore_request(*e, request("observe", 1, base::Json{{"screenshot", "true"}})));
  EXPECT_EQ(shot["screenshot"], nullptr);  // only the value true asks for one
  EXPECT_EQ(answer(*e, request("close", 1)), "{}");
  // A second close of the same id still answers {}, and the count below shows that the engine
  // closed the session only once.
  EXPECT_EQ(answer(*e, request("close", 1)), "{}");
  EXPECT_EQ(engines->browser->last_closes->load(), 1);
}

// A dead session gets one crash answer, and after that the explorer no longer knows the id.
TEST_F(RequestTest, ADeadSessionIsForgottenAfterOneAnswer) {
  auto e = make(2);
  (void)run_task(rt, answer_explore_request(*e, request("open", 1, base::Json::object())));
  // Marks the most recently opened fake browser surface as no longer alive.
  engines->browser->last_alive->store(false);
  EXPECT_EQ(answer(*e, request("do", 1)),
            R"({"error":"the page crashed, the browser stopped or the app's worker ended; open a new session"})");
  EXPECT_EQ(answer(*e, request("do", 1)),
            R"x({"error":"this runner does not hold the session (it restarted, or the session expired)"})x");
}

// An open under an id that is already held closes the earlier session and replaces it.
TEST_F(RequestTest, OpeningAgainUnderAHeldIdClosesTheOldSession) {
  auto e = make(2);
  (void)run_task(rt, answer_explore_request(*e, request("open", 1, base::Json::object())));
  // The counter of the first session is kept because last_closes points at the new session after
  // the next open.
  auto first_closes = engines->browser->last_closes;
  (void)run_task(rt, answer_explore_request(*e, request("open", 1, base::Json::object())));
  EXPECT_EQ(first_closes->load(), 1);
  EXPECT_EQ(engines->browser->last_closes->load(), 0);
  // Replacing a session leaves one session, not two.
  EXPECT_EQ(e->session_count(), 1u);
}

// A "run" request goes to the JobRunner as is. The lambda echoes the body's journey, so the answer
// shows the body arrived unchanged. Capacity 0 does not block runs.
TEST_F(RequestTest, RunGoesToTheJobRunnerUnchanged) {
  JobRunner jobs = [](listener::ExploreRequest r) -> base::Awaitable<base::Json> {
    co_return base::Json{{"journey", r.body.value_or(nullptr)["journey"]}, {"run_id", "x"}};
  };
  auto e = make(0, jobs);
  EXPECT_EQ(answer(*e, request("run", 1, base::Json{{"journey", "checkout"}})),
            R"({"journey":"checkout","run_id":"x"})");
}

// A "try" request runs the journey once as a trial with revision 0. The journey's secrets list is
// not used.
TEST_F(RequestTest, TrialRunsGetRevisionZeroAndNoSecrets) {
  auto e = make(1);
  auto body = journey_body({{"browser", {{"startUrl", "https://a/"}}}});
  // The script asks for the secret pw that journey_body lists, so the trial ends with an error
  // result.
  body["journey"]["script"] = "app.step('login');\nconst pw = app.secret('pw');";
  auto result = run_task(rt, answer_explore_request(*e, request("try", 1, body)));
  EXPECT_EQ(result["revision"], 0);
  EXPECT_EQ(result["journey"], "checkout");
  EXPECT_EQ(result["result"], "error") << result.dump();
  EXPECT_NE(result["message"].get<std::string>().find("\"pw\" has no value here: trial runs and exploration get no "
                                                      "secrets; run the journey locally with --secrets, or deployed"),
            std::string::npos)
      << result["message"];
}

// handle_explore_request posts each answer to explore/answers with the runner token as a bearer
// token. A 404 is not retried. A 429 is retried after one second on the manual clock.
TEST_F(RequestTest, AnswersArePostedAndRejectionsNotRepeated) {
  mvd::test::AgentListener listener;
  auto e = make(1, std::nullopt, listener.url());
  // A standing response for the endpoint, used by every post until it is replaced.
  listener.answer("explore/answers", {.status = 404, .body = "no such request"});
  const auto r = request("scroll", 7);
  // Completes after the single 404, so exactly one post is seen.
  run_task(rt, handle_explore_request(e, r));
  auto seen = listener.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].endpoint, "explore/answers");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer mvr_token");
  // The posted body wraps the answer together with the id of the request it answers.
  EXPECT_EQ(seen[0].body, R"({"id":")" + r.id.to_string() +
                              R"(","answer":{"error":"unknown request \"scroll\"; update Marovindale Agent"}})");

  // answer_next queues a single response that is used before the standing one, so the first post
  // gets 429 and the retry gets 200.
  listener.answer_next("explore/answers", {.status = 429});
  listener.answer("explore/answers", {.status = 200, .body = "{}"});
  // Spawned as a future so the test can move the manual clock while the handler sleeps.
  auto handled = base::spawn_future(rt.executor(), handle_explore_request(e, request("close", 7)));
  ASSERT_TRUE(time.wait_for_sleepers(1));
  EXPECT_EQ(time.next_wake() - time.now(), 1s) << "one refused with 429 is tried again after 1 s";
  // Two posts so far: the earlier 404, and this handler's 429.
  EXPECT_EQ(listener.requests().size(), 2u);
  // Advancing the clock by one second wakes the retry. It gets 200, so the handler ends after
  // three posts in all.
  time.advance(1s);
  handled.get();
  EXPECT_EQ(listener.requests().size(), 3u);
}

}  // namespace
}  // namespace mvd::explore
