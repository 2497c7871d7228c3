/*
 * Tests ExploreSession on its own: opening with a fake engine, running snippets, observing,
 * closing, deadlines and the host-guard hint helper. The fixture's browser FakeEngine has a
 * prepare hook that reaches the TestSurface created at open, so a test can record navigation or
 * make tree, image and location calls fail. The fixture's open expects success and returns the
 * Opened pair of session and first outcome. run runs one snippet to completion on the runtime.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "explore/session.h"
#include "explore_fakes.h"

namespace mvd::explore {
namespace {

using journey::testing::run_task;
using testing::FakeEngine;
using testing::TestSurface;

struct SessionTest : ::testing::Test {
  base::Runtime rt{2};
  std::shared_ptr<FakeEngine> browser = std::make_shared<FakeEngine>(journey::RunEngine::Kind::Browser);

  // Reports the error message of a failed open as a test failure.
  ExploreSession::Opened open(listener::OpenOptions options = {}) {
    auto opened = testing::run(rt, ExploreSession::open(browser, options));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return std::move(*opened);
  }
  listener::ExploreOutcome run(ExploreSession& s, std::string script, bool screenshot = false) {
    return run_task(rt, s.run_script(script, screenshot));
  }
};

// Opening navigates once to start_url, then observes. The url and title come from the surface's
// fixed report, not from the start URL.
TEST_F(SessionTest, OpenNavigatesToTheStartAndObserves) {
  std::vector<std::string>* navigated = nullptr;
  // Captures the surface's navigation list so it can be read after open returns.
  browser->prepare = [&](TestSurface& s) { navigated = &s.navigated; };
  listener::OpenOptions options;
  options.start_url = "https://shop.test/";
  options.screenshot = true;
  auto opened = open(options);
  ASSERT_NE(navigated, nullptr);
  EXPECT_EQ(*navigated, std::vector<std::string>{"https://shop.test/"});
  const auto& o = opened.outcome;
  EXPECT_EQ(o.result, journey::RunOutcome::passed);
  EXPECT_FALSE(o.message);
  EXPECT_FALSE(o.line);
  EXPECT_FALSE(o.output);
  EXPECT_EQ(o.url, "https://example.test/");
  EXPECT_EQ(o.title, "Example");
  EXPECT_FALSE(o.app);
  EXPECT_NE(o.snapshot.find("button \"Go\""), std::string::npos) << o.snapshot;
  // The screenshot is the fake surface's PNG bytes, encoded as base64.
  EXPECT_EQ(o.screenshot, base::base64_encode(std::string_view("png-bytes")));
}

// A start page that fails to load makes a failed outcome, but the session stays open and alive.
TEST_F(SessionTest, AStartPageThatFailsIsInTheOutcome) {
  browser->prepare = [](TestSurface& s) { s.navigate_result = journey::StepError::fail("navigation: net::ERR_FAILED"); };
  auto opened = open();
  EXPECT_EQ(opened.outcome.result, journey::RunOutcome::failed);
  EXPECT_NE(opened.outcome.message.value_or("").find("ERR_FAILED"), std::string::npos);
  EXPECT_FALSE(opened.session->is_dead());
}

// Open failures are Result errors whose message is text. The target is checked against the engine
// kind first. Engine errors get "browser: " for a page and "start: " for an app, even when the
// message already starts with that word.
TEST_F(SessionTest, OpeningFailuresAreTexts) {
  struct Case {
    std::string name;
    journey::RunEngine::Kind engine;
    std::optional<std::string> app;
    std::optional<journey::StepError> error;
    std::string want;
  };
  const Case cases[] = {
      {"app on a browser", journey::RunEngine::Kind::Browser, "Notepad", std::nullopt,
       "runner: the session's target does not match the engine"},
      {"page on a desktop", journey::RunEngine::Kind::Desktop, std::nullopt, std::nullopt,
       "runner: the session's target does not match the engine"},
      {"page fails", journey::RunEngine::Kind::Browser, std::nullopt, journey::StepError::error("browser: gone"),
       "browser: browser: gone"},
      {"app fails", journey::RunEngine::Kind::Desktop, "Notepad", journey::StepError::fail("no such app"),
       "start: no such app"},
  };
  for (const auto& c : cases) {
    // A fresh engine per case keeps one case's open_error out of the next case.
    auto engine = std::make_shared<FakeEngine>(c.engine);
    engine->open_error = c.error;
    listener::OpenOptions options;
    options.app = c.app;
    auto opened = testing::run(rt, ExploreSession::open(engine, options));
    EXPECT_EQ(opened ? std::string("opened") : opened.error().message, c.want) << c.name;
  }
}

// Each snippet reports only its own output. A host guard line gets kHostGuardHint appended. A
// failed assertion gives its message and its 1-based line. A script that does not parse gets a
// "script check: " message with no line, but the location is still observed. An empty script
// passes with no output.
TEST_F(SessionTest, SnippetsReportTheirOwnOutputLineAndHint) {
  auto opened = open();
  auto& s = *opened.session;
  auto first = run(s, "print('one');");
  EXPECT_EQ(first.output, "one\n");
  auto second = run(s, "print('host guard blocked requests to: x');");
  EXPECT_EQ(second.output, std::string("host guard blocked requests to: x\n") + std::string(kHostGuardHint));
  auto failed = run(s, "app.step('a');\napp.assert(false, 'nope');");
  EXPECT_EQ(failed.result, journey::RunOutcome::failed);
  EXPECT_EQ(failed.message, "nope");
  EXPECT_EQ(failed.line, 2u);
  auto broken = run(s, "app.click(");
  EXPECT_EQ(broken.result, journey::RunOutcome::error);
  EXPECT_TRUE(broken.message && broken.message->starts_with("script check: ")) << broken.message.value_or("");
  EXPECT_FALSE(broken.line);
  EXPECT_EQ(broken.url, "https://example.test/");
  auto quiet = run(s, "");
  EXPECT_EQ(quiet.result, journey::RunOutcome::passed);
  EXPECT_FALSE(quiet.output);
  EXPECT_FALSE(quiet.message);
}

// Exploration snippets see no journey secrets at all, so asking for one is an error, and the
// message differs from the trial-run message.
TEST_F(SessionTest, AnExplorationSnippetHasNoSecrets) {
  auto opened = open();
  auto outcome = run(*opened.session, "app.secret('pw');");
  EXPECT_EQ(outcome.result, journey::RunOutcome::error);
  EXPECT_NE(outcome.message.value_or("").find("\"pw\" is not one of the journey's secrets"), std::string::npos)
      << outcome.message.value_or("");
}

// Observation failures do not fail the open. The snapshot becomes kNoSnapshot and the screenshot
// is absent. A url that is not a string and a null title both become "", and a string app is kept.
TEST_F(SessionTest, ObservationSurvivesASilentSurface) {
  browser->prepare = [](TestSurface& s) {
    s.tree = journey::StepError::error("browser: no tree");
    s.png = journey::StepError::error("browser: no image");
    s.where = base::Json{{"url", 3}, {"title", nullptr}, {"app", "Notepad"}};
  };
  listener::OpenOptions options;
  options.screenshot = true;
  auto opened = open(options);
  EXPECT_EQ(opened.outcome.snapshot, kNoSnapshot);
  // Pins the length of kNoSnapshot.
  EXPECT_EQ(opened.outcome.snapshot.size(), 39u);
  EXPECT_FALSE(opened.outcome.screenshot);
  EXPECT_EQ(opened.outcome.url, "");
  EXPECT_EQ(opened.outcome.title, "");
  EXPECT_EQ(opened.outcome.app, "Notepad");
}

// Close is idempotent. After it, a snippet answers "the session is closed" with an empty
// observation and no screenshot, even when a screenshot was asked for.
TEST_F(SessionTest, ClosingOnceAndAfterwards) {
  auto opened = open();
  auto& s = *opened.session;
  EXPECT_FALSE(s.is_dead());
  run_task(rt, s.close());
  run_task(rt, s.close());
  EXPECT_EQ(browser->last_closes->load(), 1);
  EXPECT_TRUE(s.is_dead());
  const auto before = s.deadline();
  auto outcome = run(s, "print(1)", true);
  EXPECT_EQ(outcome.result, journey::RunOutcome::error);
  EXPECT_EQ(outcome.message, "the session is closed");
  EXPECT_EQ(outcome.url, "");
  EXPECT_EQ(outcome.snapshot, "");
  EXPECT_FALSE(outcome.screenshot);
  EXPECT_FALSE(outcome.output);
  EXPECT_GE(s.deadline(), before);  // the request still counts as a use
}

// is_dead follows the liveness of the surface, not only an explicit close.
TEST_F(SessionTest, ADeadSurfaceMakesADeadSession) {
  auto opened = open();
  browser->last_alive->store(false);
  EXPECT_TRUE(opened.session->is_dead());
}

TEST_F(SessionTest, DeadlineIsTheEarlierOfIdleAndAge) {
  // before and after bracket the open, so the deadline must fall inside the idle limit measured
  // from that window.
  const auto before = base::Clock::now();
  auto opened = open();
  const auto after = base::Clock::now();
  // Never used: the idle limit decides.
  EXPECT_GE(opened.session->deadline(), before + kSessionIdleLimit);
  EXPECT_LE(opened.session->deadline(), after + kSessionIdleLimit);
  EXPECT_LT(kSessionIdleLimit, kSessionAgeLimit);
}

// output_with_hint leaves an absent output absent and leaves output without the guard line
// unchanged. It appends the hint once, even when the guard line appears twice.
TEST(SessionHint, AppendedOnceWhenTheLineIsThere) {
  EXPECT_EQ(output_with_hint(std::nullopt), std::nullopt);
  EXPECT_EQ(output_with_hint("hello\n"), "hello\n");
  const std::string twice = "host guard blocked requests to: a\nhost guard blocked requests to: b\n";
  EXPECT_EQ(output_with_hint(twice), twice + std::string(kHostGuardHint));
  // Pins the length of the hint text.
  EXPECT_EQ(kHostGuardHint.size(), 121u);
}

}  // namespace
}  // namespace mvd::explore
