/*
 * Drives run_journey. It checks the script, refuses a target that does not match the engine, opens
 * a surface on a RunEngine under the run's deadline, runs the script and closes the surface.
 * FakeEngine records what each open was asked for and how much time the run had left. After
 * open_delay it returns a FakeSurface lent through LentSurface, and keeps a pointer to it in last
 * so tests can inspect it after the run. The Driver fixture runs on real time.
 */
#include "journey/run/runner.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "journey/fake_surface.h"
#include "support/manual_time.h"

namespace mvd::journey {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Opens scripted surfaces, after a delay, or fails as told.
class FakeEngine : public RunEngine {
 public:
  // Tests change this to make the journey's target and the engine disagree.
  Kind engine_kind = Kind::Browser;
  std::chrono::milliseconds open_delay{0};
  std::optional<StepError> open_error;
  std::shared_ptr<FakeSurface> last;
  // Readies each surface before the run gets it.
  std::function<void(FakeSurface&)> prepare;
  std::vector<std::pair<std::int32_t, std::int32_t>> viewports;
  std::vector<std::string> contexts;
  AllowedHosts allowed;
  std::vector<std::chrono::nanoseconds> armed;  // time left on the run's deadline at open

  Kind kind() const override { return engine_kind; }
  asio::awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open_page(AllowedHosts hosts, std::shared_ptr<RunState> state,
                                                                   std::int32_t width, std::int32_t height) override {
    viewports.emplace_back(width, height);
    allowed = std::move(hosts);
    co_return co_await open(std::move(state), SurfaceKind::page);
  }
  asio::awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open_app(const std::string&, std::shared_ptr<RunState> state,
                                                                  std::string context) override {
    contexts.push_back(std::move(context));
    co_return co_await open(std::move(state), SurfaceKind::desktop);
  }

 private:
  asio::awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open(std::shared_ptr<RunState> state, SurfaceKind kind) {
    // Recorded before the delay, so it measures the deadline as run_journey armed it, not time
    // spent opening.
    armed.push_back(state->deadline() - state->time().now());
    co_await pause(open_delay);
    // An injected error returns before any surface is made, so last stays empty.
    if (open_error) co_return *open_error;
    last = std::make_shared<FakeSurface>();
    last->surface_kind = kind;
    if (prepare) prepare(*last);
    // The run gets a LentSurface over the shared FakeSurface, and last keeps it alive for checks
    // after the run closes it.
    co_return std::unique_ptr<SurfaceOperations>(std::make_unique<LentSurface>(last));
  }
};

// Keeps the browser journey's other fields and only swaps in a desktop target naming Notepad.
RunnableJourney desktop_journey(std::string script) {
  auto j = browser_journey(std::move(script));
  j.target = DesktopTarget{"Notepad"};
  return j;
}

class Driver : public ::testing::Test {
 protected:
  // The journeys' clicks find their element.
  Driver() {
    engine.prepare = [](FakeSurface& s) { s.show_element(); };
  }
  RunResult run(const RunnableJourney& j, RunOptions options = {}) {
    return run_task(rt, run_journey(engine, j, options, base::real_time()));
  }
  base::Runtime rt{2};
  FakeEngine engine;
};

TEST_F(Driver, ScriptProblemsStopTheRunBeforeAnythingOpens) {
  RunOptions options;
  options.skipped_since_last = 3;
  // Each banned call is reported with its line, joined by "; ". The run ends as an error with zero
  // duration before the engine is asked to open anything, and skipped_since_last passes through
  // unchanged.
  auto r = run(browser_journey("fetch(u);\nsetTimeout(f)"), options);
  EXPECT_EQ(r.result, RunOutcome::error);
  EXPECT_EQ(r.message,
            "script check: line 1: fetch is not available in journey scripts; line 2: setTimeout is not available in "
            "journey scripts");
  EXPECT_EQ(r.duration_ms, 0u);
  EXPECT_EQ(r.skipped_since_last, 3u);
  EXPECT_EQ(r.journey, "checkout");
  EXPECT_EQ(r.revision, 7);
  EXPECT_TRUE(engine.viewports.empty());
}

TEST_F(Driver, ABrowserJourneyRunsEndToEnd) {
  auto j = browser_journey("app.step('Open'); app.click('#go'); print('ok')");
  // Allowed hosts are lowercased before they reach the engine.
  std::get<BrowserTarget>(j.target).allow_hosts = {"CDN.shop.test", "shop.test"};
  auto r = run(j);
  EXPECT_EQ(r.result, RunOutcome::passed);
  EXPECT_EQ(r.output, "ok\n");
  EXPECT_EQ(engine.viewports, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1280, 800}}));
  EXPECT_EQ(engine.allowed, (AllowedHosts{"cdn.shop.test", "shop.test"}));
  ASSERT_TRUE(engine.last);
  EXPECT_EQ(engine.last->navigated, std::vector<std::string>{"https://shop.test/"});
  EXPECT_TRUE(engine.last->closed);
  // The record written from this result has no "request" key.
  EXPECT_EQ(write_record(r, false).find("\"request\""), std::string::npos);
}

TEST_F(Driver, TimeoutIsCappedByTheOptions) {
  auto j = browser_journey("");
  j.timeout = 90s;
  (void)run(j);
  j.timeout = 20s;
  j.target = BrowserTarget{"https://shop.test/", {}, Viewport{800, 600}};
  (void)run(j);
  ASSERT_EQ(engine.armed.size(), 2u);
  // A 90 s journey timeout is capped at 60 s by the default options; a 20 s timeout stays as it
  // is.
  EXPECT_GT(engine.armed[0], 59s);
  EXPECT_LE(engine.armed[0], 60s);
  EXPECT_GT(engine.armed[1], 19s);
  EXPECT_LE(engine.armed[1], 20s);
  // A viewport on the target replaces the default 1280 × 800.
  EXPECT_EQ(engine.viewports[1], (std::pair<std::int32_t, std::int32_t>{800, 600}));
}

TEST_F(Driver, TargetAndEngineMustMatch) {
  engine.engine_kind = RunEngine::Kind::Desktop;
  auto r = run(browser_journey(""));
  // A mismatch in either direction is an error, found before anything opens.
  EXPECT_EQ(r.message, "runner: the journey's target does not match the engine");
  EXPECT_EQ(r.result, RunOutcome::error);
  EXPECT_EQ(r.duration_ms, 0u);
  engine.engine_kind = RunEngine::Kind::Browser;
  r = run(desktop_journey(""));
  EXPECT_EQ(r.message, "runner: the journey's target does not match the engine");
  EXPECT_TRUE(engine.viewports.empty());
  EXPECT_TRUE(engine.contexts.empty());
}

TEST_F(Driver, PageOpenFailuresAreErrors) {
  struct Case { StepError error; const char* message; };
  // Any failure to open the browser page is an error with a "browser: " prefix, and no steps are
  // recorded.
  const Case cases[] = {{StepError::fail("target crashed"), "browser: target crashed"},
                        {StepError::aborted(), "browser: aborted"}};
  for (const auto& c : cases) {
    engine.open_error = c.error;
    auto r = run(browser_journey("print(1)"));
    EXPECT_EQ(r.result, RunOutcome::error);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.steps.empty());
  }
}

TEST_F(Driver, DesktopOpensWithTheJourneyContext) {
  engine.engine_kind = RunEngine::Kind::Desktop;
  auto r = run(desktop_journey("app.click({ automationId: 'ok' })"));
  EXPECT_EQ(r.result, RunOutcome::passed);
  EXPECT_EQ(engine.contexts, std::vector<std::string>{"journey checkout"});
  ASSERT_TRUE(engine.last);
  EXPECT_TRUE(engine.last->navigated.empty());  // no start URL on the desktop
  EXPECT_TRUE(engine.last->closed);
}

TEST_F(Driver, DesktopOpenFailuresKeepTheirKind) {
  engine.engine_kind = RunEngine::Kind::Desktop;
  struct Case { StepError error; RunOutcome outcome; const char* message; };
  // Fail-kind errors stay failed, while error and aborted become error; each message gets a
  // "start: " prefix.
  const Case cases[] = {
      {StepError::fail("no such app"), RunOutcome::failed, "start: no such app"},
      {StepError::error("desktop: the worker has stopped"), RunOutcome::error, "start: desktop: the worker has stopped"},
      {StepError::aborted(), RunOutcome::error, "start: aborted"},
  };
  for (const auto& c : cases) {
    engine.open_error = c.error;
    auto r = run(desktop_journey(""));
    EXPECT_EQ(r.result, c.outcome);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST_F(Driver, DesktopOpenIsBoundByTheRunsDeadline) {
  // The deadline and the duration are the run's clock's: on one that stands still until
  // the test moves it, the open that would take 5 s is given up exactly at the deadline.
  test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
  engine.engine_kind = RunEngine::Kind::Desktop;
  engine.open_delay = 5s;
  auto j = desktop_journey("");
  j.timeout = 200ms;
  const RunOptions options;
  auto r = test::run_over_pauses(rt, time, 1, run_journey(engine, j, options, time), 1);
  ASSERT_TRUE(r) << "the open was not raced against the deadline on the run's clock";
  EXPECT_EQ(r->result, RunOutcome::failed);
  // The message names the app from the desktop target.
  EXPECT_EQ(r->message, "start: Notepad did not open within the run's timeout");
  EXPECT_EQ(r->duration_ms, 200u);
  // The open never finished, so no surface was made.
  EXPECT_FALSE(engine.last);
}

TEST_F(Driver, APageOpenedAfterTheDeadlineEndsByTheDeadline) {
  // The page opens 200 ms past the 100 ms deadline. The run still ends with the timeout and closes
  // the late surface.
  engine.open_delay = 300ms;
  auto j = browser_journey("print('never')");
  j.timeout = 100ms;
  auto r = run(j);
  EXPECT_EQ(r.result, RunOutcome::failed);
  EXPECT_EQ(r.message, "timeout: the run did not finish within 0.1s");
  ASSERT_TRUE(engine.last);
  EXPECT_TRUE(engine.last->closed);
}

}  // namespace
}  // namespace mvd::journey
