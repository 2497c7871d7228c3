/*
 * Runs journey scripts through serve against a FakeSurface and checks what a script may call, how
 * the run ends, and what the result carries: steps, output, end message and line, evidence, and
 * redacted secrets. Failures from the script, the surface or the deadline each become the end
 * reason, and calls made after that get "the run has ended". The deadline tests build a RunState
 * on a ManualTime clock and run serve on another thread with std::async. They move the clock only
 * once the run is known to be waiting, so each race is set up the same way every time.
 */
#include "journey/run/serve.h"

#include <gtest/gtest.h>

#include <future>

#include "base/time.h"
#include "journey/fake_surface.h"
#include "support/manual_time.h"

namespace mvd::journey {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Renders each step as "name:result" so a whole step list compares in one assertion.
std::vector<std::string> names_and_results(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& s : r.steps) out.push_back(s.name + ":" + std::string(to_string(s.result)));
  return out;
}

class Serve : public ::testing::Test {
 protected:
  // Lets the scripts' clicks find their element.
  Serve() { surface.show_element(); }
  base::Runtime rt{2};
  FakeSurface surface;
};

TEST_F(Serve, ScriptWithoutRequestsPassesAndListsUnreachedSteps) {
  auto r = serve(rt, surface, browser_journey("var x = 1;\nif (x > 2) { app.step('Never'); app.step(\"Also\") }"));
  EXPECT_EQ(r.result, RunOutcome::passed);
  EXPECT_FALSE(r.message);
  EXPECT_FALSE(r.output);
  // Steps named in the script but never reached are listed as not_run, whichever quote marks the
  // name used.
  EXPECT_EQ(names_and_results(r), (std::vector<std::string>{"Never:not_run", "Also:not_run"}));
  // The start URL is visited before the script runs.
  EXPECT_EQ(surface.navigated, std::vector<std::string>{"https://shop.test/"});
}

TEST_F(Serve, PrintFormatsValuesLikeThePrelude) {
  auto r = serve(rt, surface,
                 browser_journey("print(); print('a', 1, [1, 'x'], {a: 1}, true);\n"
                                 "console.log(null, undefined, NaN, 1.5, () => 1, 10n);\nprint('')"));
  ASSERT_TRUE(r.output);
  // print joins its arguments with spaces and ends with a line feed. Arrays and objects print as
  // compact JSON, NaN as null, a function as its source, a BigInt without its n, and print() as an
  // empty line.
  EXPECT_EQ(*r.output, "\na 1 [1,\"x\"] {\"a\":1} true\nnull undefined null 1.5 () => 1 10\n\n");
  EXPECT_EQ(r.result, RunOutcome::passed);
}

TEST_F(Serve, AssertEndsTheRunFailedInTheStartStep) {
  struct Case { const char* script; const char* message; std::uint32_t line; };
  // The default message is "assertion failed". A second argument becomes the message, so null
  // gives "null". Each failure lands in the implicit "start" step with the assert's line.
  const Case cases[] = {
      {"app.assert(true);\napp.assert(false)", "assertion failed", 2},
      {"\n\napp.assert(0, 'price missing')", "price missing", 3},
      {"app.assert('', null)", "null", 1},
  };
  for (const auto& c : cases) {
    FakeSurface s;
    auto r = serve(rt, s, browser_journey(c.script));
    EXPECT_EQ(r.result, RunOutcome::failed) << c.script;
    EXPECT_EQ(r.message, c.message);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].name, "start");
    EXPECT_EQ(r.steps[0].result, Outcome::failed);
    EXPECT_EQ(r.steps[0].error, c.message);
    EXPECT_EQ(r.steps[0].line, c.line);
  }
}

TEST_F(Serve, RunnerOperationsRefuseWhatTheJourneyMayNotAsk) {
  struct Case { const char* script; const char* message; };
  // An empty step name, an unknown secret and a withheld secret are each refused as errors,
  // prefixed with the operation's name.
  const Case cases[] = {
      {"app.step('')", "step: a step needs a name"},
      {"app.secret('nope')", "secret: \"nope\" is not one of the journey's secrets"},
      {"app.secret('api')",
       "secret: \"api\" has no value here: trial runs and exploration get no secrets; run the journey locally with "
       "--secrets, or deployed"},
      {"app.frobnicate = 1; app['click']('#a')", nullptr},  // a verb on the surface: no error of the runner's own
  };
  for (const auto& c : cases) {
    FakeSurface s;
    s.show_element();
    auto j = browser_journey(c.script);
    j.secrets = {{"login", "hunter2"}};
    j.withheld_secrets = {"api"};
    auto r = serve(rt, s, j, {}, nullptr, false);
    if (!c.message) {
      EXPECT_EQ(r.result, RunOutcome::passed);
      continue;
    }
    EXPECT_EQ(r.result, RunOutcome::error) << c.script;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.steps.front().line, 1u) << c.script;
  }
  FakeSurface s;
  auto j = browser_journey("const h = app.secret('login'); print(JSON.stringify(h), Object.isFrozen(h))");
  j.secrets = {{"login", "hunter2"}};
  auto r = serve(rt, s, j);
  EXPECT_EQ(r.result, RunOutcome::passed);
  // A secret handle serializes as the secret's name and is frozen, so the script never holds the
  // value.
  EXPECT_EQ(r.output, "{\"secret\":\"login\"} true\n");
}

TEST_F(Serve, StopAfterStepEndsPassedBeforeTheNextStepBegins) {
  RunOptions options;
  options.stop_after_step = "Login";
  auto r = serve(rt, surface,
                 browser_journey("app.step('Login'); app.click('#a');\napp.step('Search'); app.click('#b');\n"
                                 "throw new Error('not reached either way')"),
                 options);
  // Reaching the next app.step after "Login" ends the run as passed. The rest of the script, the
  // throw included, never runs, and only the first click reached the surface.
  EXPECT_EQ(r.result, RunOutcome::passed);
  EXPECT_EQ(r.message, "stopped after step \"Login\"");
  EXPECT_EQ(names_and_results(r), (std::vector<std::string>{"Login:passed", "Search:not_run"}));
  ASSERT_EQ(surface.calls.size(), 1u);
  EXPECT_EQ(surface.calls[0].op, "click");
}

TEST_F(Serve, ScriptThatThrowsAfterTheStopKeepsThePass) {
  RunOptions options;
  options.stop_after_step = "A";
  // app.step('B') throws after the stop. Although the script catches that and throws again later,
  // the pass stands.
  auto r = serve(rt, surface, browser_journey("app.step('A');\ntry { app.step('B') } catch (e) {}\nthrow 'late'"), options);
  EXPECT_EQ(r.result, RunOutcome::passed);
  EXPECT_EQ(r.message, "stopped after step \"A\"");
}

TEST_F(Serve, TheActionLimitAllowsExactlyMaxActions) {
  auto r = serve(rt, surface,
                 browser_journey("for (let i = 0; i < 600; i++) { print(i); app.click('#a') }"));
  EXPECT_EQ(r.result, RunOutcome::error);
  EXPECT_EQ(r.message, "bounds: more than 512 actions");
  // The 513th click is refused as beyond 512, and the error carries the loop's line.
  EXPECT_EQ(surface.calls.size(), 512u);
  EXPECT_EQ(r.steps.back().line, 1u);
}

TEST_F(Serve, UnknownOperationsCountAndReachTheSurface) {
  RunOptions options;
  // With max_actions 1, the click counts and still reaches the surface, whose error comes back
  // prefixed with the operation name.
  options.max_actions = 1;
  surface.on_action = [](const std::string& op, const std::vector<Json>&) -> StepOutcome<Json> {
    return StepError::error("app." + op + " is not part of the journey API");
  };
  auto r = serve(rt, surface, browser_journey("app.click('#a')"), options);
  EXPECT_EQ(r.message, "click: app.click is not part of the journey API");
  EXPECT_EQ(r.result, RunOutcome::error);
}

TEST_F(Serve, SurfaceFailuresEndTheRunWithTheOperationName) {
  struct Case { StepError error; RunOutcome outcome; const char* message; };
  const Case cases[] = {
      {StepError::fail("no element matches"), RunOutcome::failed, "click: no element matches"},
      {StepError::error("bad option"), RunOutcome::error, "click: bad option"},
  };
  for (const auto& c : cases) {
    FakeSurface s;
    s.show_element();
    s.on_action = [&](const std::string&, const std::vector<Json>&) -> StepOutcome<Json> { return c.error; };
    auto r = serve(rt, s, browser_journey("app.step('Pay');\n\ntry { app.click('#pay') } catch (e) { print(e.message) }"));
    EXPECT_EQ(r.result, c.outcome);
    EXPECT_EQ(r.message, c.message);
    EXPECT_FALSE(r.output);  // the print in the catch comes after the end
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].error, c.message);
    EXPECT_EQ(r.steps[0].line, 3u);
  }
}

// An element lookup that tells the test it has begun, then lets the lookup go on.
asio::awaitable<StepOutcome<Json>> reports_the_lookup(std::promise<void>& begun) {
  // Signals the test, then resolves the lookup at once with null so the click goes on to its
  // delay.
  begun.set_value();
  co_return Json(nullptr);
}

TEST_F(Serve, AnOperationStillRunningAtTheDeadlineTimesOut) {
  // The slow click is the script's only request. The deadline comes on a clock that stands
  // still until the fake surface reports how far the click got: whether the deadline catches
  // it while it runs or before the surface has reached it, the time-out carries its line.
  // A deadline that comes before the script has made its request has no line to carry.
  enum class Deadline { before_the_script, at_the_element_lookup, during_the_click };
  struct Case {
    const char* name;
    Deadline deadline;
    std::optional<std::uint32_t> line;
  };
  const Case cases[] = {
      {"before the script runs", Deadline::before_the_script, std::nullopt},
      {"while the click looks for its element", Deadline::at_the_element_lookup, 2},
      {"while the click runs", Deadline::during_the_click, 2},
  };
  for (const auto& c : cases) {
    test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
    auto j = browser_journey("\napp.click('#slow')");
    j.timeout = 300ms;
    // The state runs on the manual clock, so only time.advance can reach the deadline.
    auto state = RunState::make(j.timeout, time);
    FakeSurface s;
    s.show_element();
    s.op_delay["click"] = 20s;  // a wait on the machine's clock: only the deadline ends it
    std::promise<void> reached;
    // Each case makes reached ready at a different point: in the lookup hook, when the click
    // starts, or at once with the clock already moved past the deadline.
    if (c.deadline == Deadline::at_the_element_lookup) {
      s.on_wait_async = [&] { return reports_the_lookup(reached); };
    } else if (c.deadline == Deadline::during_the_click) {
      s.on_start = [&](const std::string&) { reached.set_value(); };
    } else {
      reached.set_value();
      time.advance(j.timeout);
    }
    auto served = std::async(std::launch::async, [&] { return serve(rt, s, j, {}, state); });
    // The clock moves only after the run reaches that point, so the deadline falls exactly where
    // the case says.
    ASSERT_EQ(reached.get_future().wait_for(60s), std::future_status::ready) << c.name;
    if (c.deadline != Deadline::before_the_script) time.advance(j.timeout);
    auto r = served.get();
    EXPECT_EQ(r.result, RunOutcome::failed) << c.name;
    EXPECT_EQ(r.message, "timeout: the run did not finish within 0.3s") << c.name;
    ASSERT_EQ(r.steps.size(), 1u) << c.name;
    EXPECT_EQ(r.steps[0].name, "start") << c.name;
    EXPECT_EQ(r.steps[0].line, c.line) << c.name;
  }
}

// Verbs that wait on the run itself, as the page and desktop verbs do: one stops when
// the run ends (at the deadline it stores the time-out itself, without a line); the other
// has seen the run end and is still busy when the request loop gives up on it.
asio::awaitable<StepOutcome<Json>> stops_at_the_end(RunState& state) {
  // Waits for the run's end and then reports aborted, like a verb that stops when the run ends.
  co_await state.ended();
  co_return StepError::aborted();
}
asio::awaitable<StepOutcome<Json>> busy_after_the_end(RunState& state) {
  co_await state.ended();
  // Sleeps on the run's clock until an hour past the deadline, which the test never reaches, so
  // only the request loop can stop waiting for it.
  auto later = state.time().sleep_until(base::saturating_add(state.deadline(), std::chrono::hours(1)));
  co_await std::move(later);
  co_return Json(nullptr);
}

TEST_F(Serve, TheLineOfTheRequestCutOffByTheDeadlineIsNeverLost) {
  // The deadline wakes the request loop and the verb's own wait at one instant; whichever
  // runs first, the time-out carries the request's line. Each case runs the race often.
  struct Case {
    const char* name;
    SurfaceKind kind;
    asio::awaitable<StepOutcome<Json>> (*verb)(RunState&);
  };
  const Case cases[] = {
      {"page, a verb that stops", SurfaceKind::page, stops_at_the_end},
      {"desktop, a verb that stops", SurfaceKind::desktop, stops_at_the_end},
      {"page, a verb still busy", SurfaceKind::page, busy_after_the_end},
      {"desktop, a verb still busy", SurfaceKind::desktop, busy_after_the_end},
  };
  for (const auto& c : cases) {
    // Twenty-five rounds per case give both wake-up orders a chance to occur.
    for (int round = 0; round < 25; ++round) {
      test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
      auto j = browser_journey("app.step('Wait');\napp.waitFor('#ghost')");
      j.timeout = 5s;
      auto state = RunState::make(j.timeout, time);
      FakeSurface s;
      s.surface_kind = c.kind;
      s.on_wait_async = [&] { return c.verb(*state); };
      auto served = std::async(std::launch::async, [&] { return serve(rt, s, j, {}, state, false); });
      // The loop's deadline for the verb and the verb's own wait for the run's end.
      ASSERT_TRUE(time.wait_for_sleepers(2)) << c.name;
      time.advance(j.timeout);
      auto r = served.get();
      ASSERT_EQ(r.message, "timeout: the run did not finish within 5s") << c.name << ", round " << round;
      ASSERT_EQ(r.steps.size(), 1u) << c.name;
      ASSERT_EQ(r.steps[0].line, 2u) << c.name << ", round " << round;
    }
  }
}

TEST_F(Serve, ValueOfAnOperationDuringWhichTheRunEndedIsDiscarded) {
  auto state = RunState::make(30s);
  // Ends the run and then returns a value. The value is dropped, the crash stays the end reason
  // with the find's line, and the print writes nothing.
  surface.on_action = [&](const std::string&, const std::vector<Json>&) -> StepOutcome<Json> {
    state->finish(RunEnd{"the page crashed", std::nullopt, false, RunOutcome::error});
    return Json("value");
  };
  auto r = serve(rt, surface, browser_journey("\ntry { print(app.find('#a')) } catch (e) { }"), {}, state);
  EXPECT_EQ(r.result, RunOutcome::error);
  EXPECT_EQ(r.message, "the page crashed");
  EXPECT_EQ(r.steps[0].line, 2u);
  EXPECT_FALSE(r.output);  // print after the end adds nothing
}

TEST_F(Serve, FailedStartNavigationLeavesTheEngineUnstarted) {
  // A failed start navigation ends the run as failed with a "start: " prefix before the script
  // runs, so print writes nothing.
  surface.navigate_result = StepError::fail("net::ERR_NAME_NOT_RESOLVED");
  auto r = serve(rt, surface, browser_journey("print('x'); app.step('Login')"));
  EXPECT_EQ(r.result, RunOutcome::failed);
  EXPECT_EQ(r.message, "start: net::ERR_NAME_NOT_RESOLVED");
  EXPECT_EQ(names_and_results(r), (std::vector<std::string>{"start:failed", "Login:not_run"}));
  EXPECT_FALSE(r.output);
}

TEST_F(Serve, StartNavigationOutOfTimeIsATimeout) {
  // The navigation outlasts the 200 ms timeout, and the timeout has no line because no script line
  // ran.
  surface.navigate_delay = 10s;
  auto j = browser_journey("print('x')");
  j.timeout = 200ms;
  auto r = serve(rt, surface, j);
  EXPECT_EQ(r.result, RunOutcome::failed);
  EXPECT_EQ(r.message, "timeout: the run did not finish within 0.2s");
  EXPECT_FALSE(r.steps[0].line);
}

TEST_F(Serve, ScriptErrorsBecomeTheEndReason) {
  struct Case { const char* script; const char* message; std::optional<std::uint32_t> line; };
  // A thrown Error gives "Name: message" with its line, while a thrown string has no line. The
  // runtime's own TypeError reads the same way.
  const Case cases[] = {
      {"\nthrow new TypeError('bad')", "script error: TypeError: bad", 2},
      {"throw 'plain'", "script error: plain", std::nullopt},
      {"app.step('A');\nnull.x", "script error: TypeError: cannot read property 'x' of null", 2},
  };
  for (const auto& c : cases) {
    FakeSurface s;
    auto r = serve(rt, s, browser_journey(c.script));
    EXPECT_EQ(r.result, RunOutcome::error) << c.script;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.steps.back().line, c.line);
    EXPECT_EQ(r.steps.back().result, Outcome::error);
  }
}

TEST_F(Serve, BusyLoopsStopAtTheDeadline) {
  // The second loop swallows whatever it catches and continues from finally, yet the run must
  // still stop it.
  for (const char* script : {"for (;;) {}", "for (;;) { try { while (true) {} } catch (e) {} finally { continue } }"}) {
    // The clock moves only to the run's deadline, never to the closing grace 15 s later:
    // the run can end only by interrupting the loop.
    test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
    FakeSurface s;
    auto j = browser_journey(script);
    j.timeout = 500ms;
    auto state = RunState::make(j.timeout, time);
    auto served = std::async(std::launch::async, [&] { return serve(rt, s, j, {}, state); });
    // Waiting for a sleeper past the deadline makes sure the run's closing wait is in place before
    // the clock moves.
    ASSERT_TRUE(time.wait_for_sleeper_beyond(state->deadline())) << "the run never waited for its closing deadline";
    time.advance(j.timeout);
    ASSERT_EQ(served.wait_for(120s), std::future_status::ready) << script << ": the loop was not interrupted";
    auto r = served.get();
    EXPECT_EQ(r.result, RunOutcome::failed) << script;
    EXPECT_EQ(r.message, "timeout: the run did not finish within 0.5s");
    EXPECT_EQ(r.duration_ms, 500u) << script << ": the duration is read on the run's clock";
  }
}

TEST_F(Serve, StepNamesWrittenTwiceNeedTwoRecordedSteps) {
  auto r = serve(rt, surface, browser_journey("app.step('A'); if (false) { app.step('A') } app.step('B')"));
  // The second, unreached app.step('A') is listed on its own after the recorded steps.
  EXPECT_EQ(names_and_results(r), (std::vector<std::string>{"A:passed", "B:passed", "A:not_run"}));
}

TEST_F(Serve, RefusedHostsEndTheOutput) {
  auto state = RunState::make(30s);
  state->note_blocked_host("ads.test");
  state->note_blocked_host("cdn.test");
  state->note_blocked_host("ads.test");
  auto r = serve(rt, surface, browser_journey("print('done')"), {}, state);
  // Refused hosts are appended to the output once each, in the order they were first refused.
  EXPECT_EQ(r.output, "done\nhost guard blocked requests to: ads.test, cdn.test\n");
  EXPECT_EQ(r.result, RunOutcome::passed);
}

TEST_F(Serve, SecretsNeverReachTheScriptOrTheResult) {
  surface.on_action = [](const std::string& op, const std::vector<Json>&) -> StepOutcome<Json> {
    if (op == "readText") return Json("typed hunter2 here");
    if (op == "find") return Json("input");
    return Json(nullptr);
  };
  surface.description = Json{{"name", "hunter2"}, {"tag", "input"}};
  auto j = browser_journey(
      "app.fill('#p', app.secret('pw'));\nconst t = app.readText('#p');\nprint(t, app.find('#p').name === 'hunter2');\n"
      "print('hunter2'.length);\nthrow new Error('saw ' + t)");
  j.secrets = {{"pw", "hunter2"}};
  auto r = serve(rt, surface, j);
  // Only the field gets the value.
  EXPECT_EQ(surface.calls[0].op, "fill");
  EXPECT_EQ(surface.calls[0].args[1], Json("hunter2"));
  // Values coming back from the surface are redacted: readText shows "<secret:pw>", and the find
  // comparison prints false. The length of the script's own literal is untouched.
  EXPECT_EQ(r.output, "typed <secret:pw> here false\n7\n");
  // The end message is redacted as well.
  EXPECT_EQ(r.message, "script error: saw typed <secret:pw> here");
}

TEST_F(Serve, OutputIsRedactedBeforeItIsCut) {
  RunOptions options;
  options.max_output = 40;
  auto j = browser_journey("print('x'.repeat(15) + 'SECRETVALUE' + 'y'.repeat(20))");
  j.secrets = {{"pw", "SECRETVALUE"}};
  auto r = serve(rt, surface, j, options);
  ASSERT_TRUE(r.output);
  // Redaction happens first: 15 + 11 for "<secret:pw>" + 20 + a line feed is 47 bytes, which is
  // over 40. So 40 − 20 = 20 bytes stay: 15 x's and "<secr".
  EXPECT_EQ(*r.output, std::string(15, 'x') + "<secr\n[output truncated]\n");
}

TEST_F(Serve, RedactionDoesNotRewriteItsOwnMarkers) {
  auto j = browser_journey("print('token is secret')");
  j.secrets = {{"secret", "secret"}};
  auto r = serve(rt, surface, j);
  // The marker's own "secret" text is not redacted again.
  EXPECT_EQ(r.output, "token is <secret:secret>\n");

  // A value of two lines printed one line at a time is hidden as well.
  j = browser_journey("print('-----BEGIN'); print('KEY-----')");
  j.secrets = {{"key", "-----BEGIN\nKEY-----"}};
  r = serve(rt, surface, j);
  EXPECT_EQ(r.output, "<secret:key>\n");
}

TEST_F(Serve, FailedStepGetsItsEvidenceWhenTheJourneyAsks) {
  surface.on_action = [](const std::string&, const std::vector<Json>&) -> StepOutcome<Json> {
    return StepError::fail("no visible element matches { css: \"#a\" }");
  };
  auto j = browser_journey("app.click('#a')");
  j.evidence = true;
  auto r = serve(rt, surface, j);
  // Without full evidence, parts are the run id plus the item index: the screenshot is 0 and the
  // snapshot is 1, both on the failed step.
  ASSERT_EQ(r.evidence.size(), 2u);
  const std::string id = r.run_id.to_string();
  EXPECT_EQ(r.evidence[0].part, id + "-0");
  EXPECT_EQ(r.evidence[0].media_type, "image/png");
  EXPECT_EQ(r.evidence[1].part, id + "-1");
  EXPECT_EQ(r.evidence[1].kind, EvidenceKind::snapshot);
  EXPECT_EQ(r.steps[0].evidence, (std::vector<std::uint64_t>{0, 1}));
  auto doc = Json::parse(r.evidence[1].data);
  // The snapshot document holds the page URL and the fake surface's tree.
  EXPECT_EQ(doc["url"], "https://example.test/");
  EXPECT_EQ(doc["tree"]["role"], "RootWebArea");
}

TEST_F(Serve, PassingStepsHaveEvidenceOnlyWithFullEvidence) {
  auto j = browser_journey("app.step('Log in'); app.step('Pay')");
  j.evidence = true;
  auto r = serve(rt, surface, j);
  EXPECT_TRUE(r.evidence.empty());

  RunOptions full;
  full.full_evidence = true;
  FakeSurface s;
  r = serve(rt, s, j, full);
  std::vector<std::string> parts;
  for (const auto& e : r.evidence) parts.push_back(e.part);
  // Full evidence names parts by step number and slug, with a PNG and a snapshot for each passing
  // step.
  EXPECT_EQ(parts, (std::vector<std::string>{"01-log-in.png", "01-log-in.snapshot.json", "02-pay.png",
                                             "02-pay.snapshot.json"}));
}

TEST_F(Serve, ScriptThatKeepsCallingAfterTheEndGetsTheSameError) {
  auto r = serve(rt, surface,
                 browser_journey("try { app.assert(false, 'first') } catch (e) {}\n"
                                 "let seen = [];\nfor (let i = 0; i < 3; i++) { try { app.click('#a') } catch (e) { seen.push(e.message) } }\n"
                                 "if (seen.join() !== 'the run has ended,the run has ended,the run has ended') throw 'x'"));
  // The caught assert ended the run. Each later click threw "the run has ended" without reaching
  // the surface, and the final check did not replace the first message.
  EXPECT_EQ(r.message, "first");
  EXPECT_TRUE(surface.calls.empty());
}

}  // namespace
}  // namespace mvd::journey

namespace mvd::journey {
namespace {

using namespace testing;

TEST(ServeLimits, HugeTimeoutsNeverWrapTheClock) {
  base::Runtime rt{2};
  FakeSurface surface;
  surface.show_element();
  RunOptions options;
  // The cap and the journey timeout are both the largest duration. The deadline saturates, so the
  // run passes normally.
  options.max_timeout = std::chrono::nanoseconds::max();
  auto j = browser_journey("app.click('#a'); print('ok')");
  j.timeout = std::chrono::nanoseconds::max();
  auto r = serve(rt, surface, j, options);
  EXPECT_EQ(r.result, RunOutcome::passed);
  EXPECT_EQ(r.output, "ok\n");
}

}  // namespace
}  // namespace mvd::journey
