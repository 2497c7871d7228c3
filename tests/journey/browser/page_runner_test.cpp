// The runner drives a real page from a journey script to its result.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "journey/browser/page_fixture.h"
#include "journey/model/runnable.h"
#include "journey/run/runner.h"

namespace mvd::journey::test {
namespace {

// The browser engine of these tests: every run gets a page of the shared test browser.
class TestBrowserEngine : public RunEngine {
 public:
  explicit TestBrowserEngine(browser::CdpConnection connection) : connection_(std::move(connection)) {}
  Kind kind() const override { return Kind::Browser; }
  base::Awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open_page(AllowedHosts allowed_hosts,
                                                                   std::shared_ptr<RunState> state, std::int32_t width,
                                                                   std::int32_t height) override {
    MVD_CO_TRY_LET(opened, co_await Page::open(connection_, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                      std::move(allowed_hosts), std::move(state)));
    {
      std::lock_guard lock(lock_);
      session_ = opened->session_id();
    }
    co_return std::unique_ptr<SurfaceOperations>(std::move(opened));
  }
  base::Awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open_app(const std::string&, std::shared_ptr<RunState>,
                                                                  std::string) override {
    co_return StepError::error("no desktop here");
  }

  // The session of the page opened last, for a test that acts on the page from outside
  // its run; empty before.
  std::string opened_session() const {
    std::lock_guard lock(lock_);
    return session_;
  }

 private:
  browser::CdpConnection connection_;
  mutable std::mutex lock_;
  std::string session_;
};

class PageRunner : public PageTest {
 protected:
  void SetUp() override {
    site_.page("/login", R"HTML(<!doctype html><title>Login</title>
      <form action="/welcome" method="get">
        <label for="u">User</label><input id="u" name="user">
        <label for="p">Password</label><input id="p" name="password" type="password">
        <button type="submit">Sign in</button>
      </form>)HTML");
    site_.page("/welcome", R"HTML(<!doctype html><title>Welcome</title>
      <p id="hello"></p><script>
        const q = new URLSearchParams(location.search);
        document.getElementById('hello').textContent = 'Hello ' + q.get('user') + ' (' + q.get('password') + ')';
      </script>)HTML");
  }
  RunnableJourney journey_of(std::string script, std::chrono::nanoseconds timeout, const std::string& start) {
    RunnableJourney journey;
    journey.name = "login";
    journey.script = std::move(script);
    journey.timeout = timeout;
    journey.target = BrowserTarget{site_.url(start), {}, std::nullopt};
    journey.secrets = {{"password", "s3cret"}};
    return journey;
  }
  static RunOptions options_of(const RunnableJourney& journey, bool full_evidence = false) {
    RunOptions options;
    options.full_evidence = full_evidence;
    options.max_timeout = std::max(options.max_timeout, journey.timeout);
    return options;
  }
  RunResult run_script(std::string script, bool full_evidence = false,
                       std::chrono::nanoseconds timeout = std::chrono::seconds(20), const std::string& start = "/login") {
    const auto journey = journey_of(std::move(script), timeout, start);
    const auto options = options_of(journey, full_evidence);
    TestBrowserEngine engine(*connection_);
    return run(run_journey(engine, journey, options, base::real_time()));
  }
  mvd::test::StaticSite site_;
};

TEST_F(PageRunner, FillsClicksWaitsAndReads) {
  auto result = run_script(R"JS(
    app.step("sign in");
    app.fill({ role: "textbox", name: "User" }, "ada");
    app.fill("#p", app.secret("password"));
    app.click({ role: "button", name: "Sign in" });
    app.waitFor({ url: "/welcome" });
    const text = app.readText("#hello");
    print(text);
    app.assert(text.startsWith("Hello ada"), "greeted");
    app.screenshot("welcome");
  )JS",
                           true);
  EXPECT_EQ(result.result, RunOutcome::passed) << result.message.value_or("");
  ASSERT_TRUE(result.output);
  EXPECT_EQ(*result.output, "Hello ada (<secret:password>)\n");
  ASSERT_EQ(result.steps.size(), 1u);
  EXPECT_EQ(result.steps[0].name, "sign in");
  std::vector<std::string> parts;
  for (const auto& item : result.evidence) parts.push_back(item.part);
  EXPECT_NE(std::find(parts.begin(), parts.end(), "01-sign-in-welcome.png"), parts.end()) << fmt::format("{}", fmt::join(parts, ", "));
}

TEST_F(PageRunner, AMissingElementFailsTheRun) {
  // The element wait has a fixed limit; the run's own limit lies far beyond it, so that
  // the run cannot time out first however slowly the machine starts the page.
  auto result = run_script(R"JS(app.click("#nowhere", { count: 1 });)JS", false, std::chrono::hours(1));
  EXPECT_EQ(result.result, RunOutcome::failed);
  EXPECT_EQ(result.message.value_or(""), R"(click: no visible element matches { css: "#nowhere" })");
}

TEST_F(PageRunner, LeavingTheAllowedHostsEndsTheRun) {
  auto result = run_script(R"JS(app.navigate("http://127.0.0.2:9/"); print("not reached");)JS");
  EXPECT_EQ(result.result, RunOutcome::error);
  EXPECT_EQ(result.message.value_or(""), "host guard: navigation to 127.0.0.2 is outside allowHosts");
}

TEST_F(PageRunner, AWaitOutlivesANavigationThatStartsAfterTheClick) {
  // The click navigates a moment later, and the server takes its time with the new page:
  // commands of the wait meet the navigation while it starts and while the old document
  // goes away. The wait ends when the heading arrives, whichever way it selects; its own
  // limit lies far inside the run's, so a wait held across the navigation shows as its
  // failure or the run's time-out.
  site_.page("/start", R"HTML(<!doctype html><title>Start</title>
    <button onclick="setTimeout(() => { location.href = '/arrive'; }, 300)">Go</button>)HTML");
  site_.page("/arrive", mvd::test::StaticResponse{200, "text/html; charset=utf-8",
                                                  "<!doctype html><title>Arrived</title><h1 id=arrived>Arrived</h1>",
                                                  {}, std::chrono::milliseconds(1500)});
  const char* selectors[] = {R"({ role: "heading", name: "Arrived" })", R"("#arrived")", R"({ text: "Arrived" })"};
  for (const char* selector : selectors) {
    auto result = run_script(fmt::format(R"JS(
      app.click({{ role: "button", name: "Go" }});
      const found = app.waitFor({}, {{ timeout: 30000 }});
      print(found.tag);
    )JS", selector),
                             false, std::chrono::minutes(2), "/start");
    EXPECT_EQ(result.result, RunOutcome::passed) << selector << ": " << result.message.value_or("");
    EXPECT_EQ(result.output.value_or(""), "h1\n") << selector;
  }
}

TEST_F(PageRunner, APageThatCrashesDuringAWaitEndsItsRunAtOnce) {
  // The wait's own limit and the run's lie far beyond the bound below: a run held until
  // either shows as a run of tens of seconds, however slow the machine.
  using namespace std::chrono_literals;
  constexpr auto kWaitLimit = 40s;
  constexpr auto kPromptly = 10s;
  site_.page("/start", R"HTML(<!doctype html><title>Start</title>
    <button onclick="fetch('/waiting')">Wait</button>)HTML");
  site_.page("/waiting", "waiting");
  auto waits_seen = [this] {
    const auto requests = site_.requests();
    return std::count(requests.begin(), requests.end(), "/waiting");
  };
  const char* selectors[] = {R"({ role: "heading", name: "Never" })", R"("#never")", R"({ text: "Never" })"};
  for (const char* selector : selectors) {
    const auto journey = journey_of(fmt::format(R"JS(
      app.click({{ role: "button", name: "Wait" }});
      app.waitFor({}, {{ timeout: {} }});
    )JS", selector, std::chrono::milliseconds(kWaitLimit).count()),
                                    std::chrono::minutes(2), "/start");
    const auto options = options_of(journey);
    TestBrowserEngine engine(*connection_);
    const auto seen_before = waits_seen();
    auto running = base::spawn_future(runtime_->executor(), run_journey(engine, journey, options, base::real_time()));
    // The click's request reaches the site as the wait begins; the crash comes a moment
    // later, while the wait looks for its element.
    for (auto until = std::chrono::steady_clock::now() + kWaitLimit;
         waits_seen() == seen_before && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    EXPECT_GT(waits_seen(), seen_before) << selector << ": the wait never began";
    std::this_thread::sleep_for(300ms);
    const auto crashed_at = std::chrono::steady_clock::now();
    crash_page(engine.opened_session());
    const auto result = running.get();
    const auto took = std::chrono::steady_clock::now() - crashed_at;
    EXPECT_EQ(result.result, RunOutcome::error) << selector;
    EXPECT_EQ(result.message.value_or(""), "the page crashed") << selector;
    EXPECT_LT(took, kPromptly) << selector << ": the run ended "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                               << " ms after the crash";

    // The browser serves the next run as before.
    auto next = run_script(R"JS(app.click({ role: "button", name: "Wait" });)JS", false, std::chrono::seconds(20), "/start");
    EXPECT_EQ(next.result, RunOutcome::passed) << selector << ": " << next.message.value_or("");
  }
}

}  // namespace
}  // namespace mvd::journey::test
