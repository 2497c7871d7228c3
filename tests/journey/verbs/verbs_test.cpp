/*
 * Drives each journey verb through dispatch_verb against LoggingSurface and checks both the answer
 * and the order of surface calls. LoggingSurface records every call and answers finds from a
 * queue. Fixture builds a run, a recorder with an open step and the surface, and call turns an op
 * name and a JSON argument array into the answer's text. Further tests cover element waits, the
 * explicit wait budget, runs that end mid-wait, screenshot evidence names and the verb table.
 * StepWaits drives the polling helpers on a clock that moves only when the test advances it.
 */
#include "journey/verbs/verbs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "base/async/runtime.h"
#include "base/time.h"
#include "base/uuid.h"
#include "journey/model/runnable.h"
#include "journey/run/recorder.h"
#include "journey/run/run_state.h"
#include "journey/step_error_text.h"
#include "support/manual_time.h"

namespace mvd::journey {
namespace {

using base::Json;
namespace asio = boost::asio;

// A surface that logs every operation and answers finds from a script of results.
class LoggingSurface : public SurfaceOperations {
 public:
  // The kind is fixed at construction, so Fixture can test both browser and desktop rules.
  explicit LoggingSurface(SurfaceKind kind) : kind_(kind) {}
  std::vector<std::string> log;
  // What each find answers in turn; the last one repeats. Empty: nothing matches.
  std::deque<std::optional<ElementHandle>> finds;
  // When set, fill and clear log their call and then answer with this error.
  std::optional<StepError> fill_error;
  // Contains the fixture's secret value, so readText answers show whether that value is masked.
  std::string text = "hello s3cret";

  SurfaceKind kind() const override { return kind_; }
  Op<void> navigate(std::string url) override {
    log.push_back("navigate " + url);
    co_return base::ok();
  }
  Op<std::string> screenshot(ImageFormat format) override {
    log.push_back(format.jpeg ? "screenshot jpeg" : "screenshot png");
    co_return std::string("PNG");
  }
  // snapshot does not log, so a snapshot call leaves the log empty.
  Op<Json> snapshot() override { co_return Json{{"role", "RootWebArea"}}; }
  asio::awaitable<Json> location() override { co_return Json::object(); }
  // Logs the selector and the wait state as an integer, then polls find every 1 ms through
  // poll_for_state. run is dereferenced here, so it must be set before any wait.
  Op<std::optional<ElementHandle>> wait_for(const Selector& selector, WaitState state,
                                            base::MonoTime deadline) override {
    log.push_back("wait_for " + selector.display() + " " + std::to_string(static_cast<int>(state)));
    co_return co_await poll_for_state(*this, *run, selector, state, deadline, std::chrono::milliseconds(1), "visible");
  }
  // The description carries the element's visibility, so answers show whether a hidden match was
  // described.
  Op<Json> describe(const ElementHandle& element, const Selector& selector) override {
    co_return Json{{"selector", selector.to_json()}, {"tag", "input"}, {"role", "button"}, {"visible", element.visible}};
  }
  asio::awaitable<void> close() override { co_return; }
  // An empty queue answers no match. Otherwise the front entry is answered and popped only while
  // more remain, so the last entry answers every later find.
  Op<std::optional<ElementHandle>> find(const Selector& selector) override {
    log.push_back("find " + selector.display());
    if (finds.empty()) co_return std::optional<ElementHandle>();
    auto next = finds.front();
    if (finds.size() > 1) finds.pop_front();
    co_return next;
  }
  // Answers at once with the pattern appended to a fixed origin, without looking at the deadline.
  Op<std::string> wait_for_url(std::string pattern, base::MonoTime) override {
    log.push_back("wait_for_url " + pattern);
    co_return std::string("http://a/" + pattern);
  }
  // Answers at once with the title it was asked for.
  Op<std::string> wait_for_window(std::string title, base::MonoTime) override {
    log.push_back("wait_for_window " + title);
    co_return title;
  }
  Op<void> click(const ElementHandle&, std::uint32_t count) override {
    log.push_back("click " + std::to_string(count));
    co_return base::ok();
  }
  Op<void> click_at(double x, double y) override {
    log.push_back(fmt::format("click_at {} {}", x, y));
    co_return base::ok();
  }
  Op<void> drag(const ElementHandle&, const ElementHandle&) override {
    log.push_back("drag");
    co_return base::ok();
  }
  Op<void> fill(const ElementHandle&, std::string value) override {
    log.push_back("fill " + value);
    if (fill_error) co_return *fill_error;
    co_return base::ok();
  }
  Op<void> clear(const ElementHandle&) override {
    log.push_back("clear");
    if (fill_error) co_return *fill_error;
    co_return base::ok();
  }
  Op<void> press(std::string combination) override {
    log.push_back("press " + combination);
    co_return base::ok();
  }
  Op<void> type_text(std::string value) override {
    log.push_back("type " + value);
    co_return base::ok();
  }
  Op<std::string> read_text(const std::optional<ElementHandle>& element) override {
    log.push_back(element ? "read element" : "read page");
    co_return text;
  }
  Op<void> settle() override {
    log.push_back("settle");
    co_return base::ok();
  }

  // The run whose deadline and end the waits observe. Fixture sets it before any verb runs.
  std::shared_ptr<RunState> run;

 private:
  SurfaceKind kind_;
};

// A page element handle whose only varying part is its visibility.
ElementHandle element(bool visible) { return ElementHandle{SurfaceKind::page, Json("obj"), visible}; }

// Each fixture is one run. The secret "password" is "s3cret", explicit waits are capped at 1 s,
// and the run's timeout defaults to 30 s. The surface starts with one visible match, which repeats
// for every find.
struct Fixture {
  explicit Fixture(SurfaceKind kind = SurfaceKind::page, bool full_evidence = true,
                   std::chrono::milliseconds run_timeout = std::chrono::seconds(30))
      : surface(kind) {
    journey.secrets = {{"password", "s3cret"}};
    options.full_evidence = full_evidence;
    options.max_wait = std::chrono::seconds(1);
    state = RunState::make(run_timeout);
    // The surface polls against this run, so it is set before the recorder exists and before any
    // wait.
    surface.run = state;
    surface.finds.push_back(element(true));
    recorder = std::make_unique<RunRecorder>(surface, state, journey, options, base::Uuid::v7(), state->time().now());
    // Opens the first step, so verbs and evidence have a step to record into.
    recorder->ensure_step();
  }
  // The answer's JSON text, or the error as "kind: message".
  std::string call(std::string_view op, std::string_view args_json) {
    std::vector<Json> args;
    // Each element of the JSON array becomes one positional argument, and "[]" gives none.
    for (auto& arg : Json::parse(args_json)) args.push_back(arg);
    auto wrapped = [&]() -> asio::awaitable<std::optional<StepOutcome<Json>>> {
      co_return co_await dispatch_verb(surface, *recorder, op, args);
    };
    // Runs the dispatch to completion on the fixture's runtime. The answer is then formatted as
    // JSON text or as "kind: message".
    auto outcome = *runtime.block_on(wrapped());
    if (outcome) return outcome.value().dump();
    return mvd::journey::testing::step_error_text(outcome.error());
  }

  base::Runtime runtime{2};
  LoggingSurface surface;
  RunnableJourney journey;
  RunOptions options;
  std::shared_ptr<RunState> state;
  std::unique_ptr<RunRecorder> recorder;
};

// Joins the lines with " | " and no leading separator. An empty log gives "".
std::string joined(const std::vector<std::string>& log) {
  std::string out;
  for (const auto& line : log) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// Every row uses a fresh fixture. An empty expected log means the arguments were refused before
// the surface was touched.
TEST(SurfaceVerbs, AnswersAndOperations) {
  struct Case {
    std::string_view op;
    std::string_view args;
    std::string_view answer;
    std::string_view log;
  };
  // Element actions wait for visible (logged as state 0), then find, act and settle, except clear
  // and readText, which do not settle. Click counts are clamped to 1..3, so 0 gives 1 and 7 gives
  // 3, and a fractional or non-number count gives 1. readText masks the secret value as
  // "<secret:password>". A non-text key for press becomes an empty combination. With the url form
  // of waitFor, option names are checked but the state value is not.
  const Case cases[] = {
      {"hover", "[]", "error: app.hover is not part of the journey API", ""},
      {"find", R"(["#a"])", R"({"role":"button","selector":{"css":"#a"},"tag":"input","visible":true})",
       R"(find { css: "#a" })"},
      {"find", R"([5])", "error: ", ""},
      {"click", R"(["#a"])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 1 | settle)"},
      {"click", R"(["#a",{"count":0}])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 1 | settle)"},
      {"click", R"(["#a",{"count":2}])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 2 | settle)"},
      {"click", R"(["#a",{"count":7}])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 3 | settle)"},
      {"click", R"(["#a",{"count":2.5}])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 1 | settle)"},
      {"click", R"(["#a",{"count":-1}])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 1 | settle)"},
      {"click", R"(["#a",{"count":"2"}])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | click 1 | settle)"},
      {"click", R"(["#a",{"button":"left"}])", R"(error: unknown option "button" (known: count))", ""},
      {"fill", R"(["#a","x"])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | fill x | settle)"},
      {"fill", R"(["#a",{"secret":"password"}])", "null",
       R"(wait_for { css: "#a" } 0 | find { css: "#a" } | fill s3cret | settle)"},
      {"fill", R"(["#a",{"secret":"nope"}])", R"(error: "nope" is not one of the journey's secrets)", ""},
      {"fill", R"(["#a",12])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | fill 12 | settle)"},
      {"clear", R"(["#a"])", "null", R"(wait_for { css: "#a" } 0 | find { css: "#a" } | clear)"},
      {"press", R"(["Enter"])", "null", "press Enter | settle"},
      {"press", R"([5])", "null", "press  | settle"},
      {"typeText", R"(["hi"])", "null", "type hi | settle"},
      {"readText", R"([])", R"("hello <secret:password>")", "read page"},
      {"readText", R"(["#a"])", R"("hello <secret:password>")",
       R"(wait_for { css: "#a" } 0 | find { css: "#a" } | read element)"},
      {"drag", R"(["#a","#b"])", "null",
       R"(wait_for { css: "#a" } 0 | find { css: "#a" } | wait_for { css: "#b" } 0 | find { css: "#b" } | drag | settle)"},
      {"drag", R"(["#a",5])", "error: ", ""},
      {"clickAt", R"([10,20.5])", "null", "click_at 10 20.5 | settle"},
      {"clickAt", R"([null,20])", "error: clickAt needs numeric x and y", ""},
      {"snapshot", R"([])", R"({"role":"RootWebArea"})", ""},
      {"navigate", R"(["/next"])", "null", "navigate /next"},
      {"navigate", R"([7])", "error: navigate needs a URL", ""},
      {"waitFor", R"([{"url":"checkout","timeout":5}])", R"("http://a/checkout")", "wait_for_url checkout"},
      {"waitFor", R"([{"url":5}])", "error: url must be a string", ""},
      {"waitFor", R"([{"window":"Calc"}])", "error: waitFor({ window }) is for desktop journeys", ""},
      {"waitFor", R"([{"window":5}])", "error: window must be a string", ""},
      {"waitFor", R"(["#a",{"state":"gone"}])", R"(error: unknown state "gone")", ""},
      {"waitFor", R"(["#a",5])", "error: options must be an object such as { timeout: \u2026 }, not 5", ""},
      {"waitFor", R"(["#a",{"state":5}])", R"({"role":"button","selector":{"css":"#a"},"tag":"input","visible":true})",
       R"(wait_for { css: "#a" } 0 | find { css: "#a" })"},
      {"waitFor", R"(["#a",{"state":"attached"}])",
       R"({"role":"button","selector":{"css":"#a"},"tag":"input","visible":true})",
       R"(wait_for { css: "#a" } 1 | find { css: "#a" })"},
      // The whole argument record is read before the surface is touched; the first bad
      // argument names the error.
      {"click", R"([5,{"button":"left"}])", "error: ", ""},
      {"fill", R"(["#a",{"value":"x"}])", "error: a text or app.secret(name) is expected", ""},
      {"fill", R"([5,{"value":"x"}])", "error: ", ""},
      {"typeText", R"([{"secret":5}])", "error: a text or app.secret(name) is expected", ""},
      {"readText", R"([5])", "error: ", ""},
      {"waitFor", R"([{"url":5},{"bogus":1}])", R"(error: unknown option "bogus" (known: timeout, state))", ""},
      {"waitFor", R"([{"url":"x"},{"state":"gone"}])", R"("http://a/x")", "wait_for_url x"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto answer = f.call(c.op, c.args);
    // Rows whose answer ends in ": " pin only the error kind, not the message.
    if (c.answer.ends_with(": "))
      EXPECT_TRUE(answer.starts_with(c.answer)) << c.op << c.args << " -> " << answer;
    else
      EXPECT_EQ(answer, c.answer) << c.op << c.args;
    // The log is compared too, so a refused call must leave the surface untouched.
    EXPECT_EQ(joined(f.surface.log), c.log) << c.op << c.args;
  }
}

TEST(SurfaceVerbs, ElementWaits) {
  {
    // find looks once and answers null even when the element would appear later.
    Fixture f;
    // The first find answers no match, so find answers null even though a second look would match.
    f.surface.finds = {std::nullopt, element(true)};
    EXPECT_EQ(f.call("find", R"(["#late"])"), "null");
  }
  {
    // An invisible match is described by find, but click waits for visibility.
    Fixture f;
    // A single hidden match, repeated for every find.
    f.surface.finds = {element(false)};
    EXPECT_EQ(f.call("find", R"(["#a"])"), R"({"role":"button","selector":{"css":"#a"},"tag":"input","visible":false})");
    // A wait for hidden is met at once by the hidden match, and the answer is its description.
    EXPECT_EQ(f.call("waitFor", R"(["#a",{"state":"hidden"}])"),
              R"({"role":"button","selector":{"css":"#a"},"tag":"input","visible":false})");
    // With timeout 0, the visible wait fails at once and reports 0.0s.
    EXPECT_EQ(f.call("waitFor", R"(["#a",{"timeout":0}])"), R"(fail: { css: "#a" } did not become visible within 0.0s)");
  }
  {
    // A 300 ms run in which nothing matches.
    Fixture f(SurfaceKind::page, true, std::chrono::milliseconds(300));
    f.surface.finds = {std::nullopt};
    // With nothing matched, the hidden state holds at once and the answer is null.
    EXPECT_EQ(f.call("waitFor", R"(["#a",{"state":"hidden"}])"), "null");
    // A negative timeout means the run's deadline, so the attached wait runs until the run ends
    // and is aborted.
    EXPECT_EQ(f.call("waitFor", R"(["#a",{"state":"attached","timeout":-1}])").substr(0, 5), "abort");
  }
}

TEST(SurfaceVerbs, NotEditableNamesTheMatchedElement) {
  Fixture f;
  // An Error-kind failure from fill gets an explanation built from describe's answer, here tag
  // input and role button.
  f.surface.fill_error = StepError::error("the element is not editable");
  EXPECT_EQ(f.call("fill", R"(["#a","x"])"),
            "error: the element is not editable: { css: \"#a\" } matched a <input> (role button); select the field "
            "itself, e.g. { role: \"textbox\", name: \u2026 }");
  f.surface.fill_error = StepError::fail("kept");
  // A Fail from clear passes through without an explanation.
  EXPECT_EQ(f.call("clear", R"(["#a"])"), "fail: kept");
}

TEST(SurfaceVerbs, DesktopRefusesUrlWaits) {
  Fixture f(SurfaceKind::desktop);
  EXPECT_EQ(f.call("waitFor", R"([{"url":"x"}])"),
            "error: waitFor({ url }) is for browser journeys; desktop journeys wait for a window with waitFor({ window })");
  // On desktop, a window wait answers the title it found, and adding automationId makes the answer
  // a JSON object.
  EXPECT_EQ(f.call("waitFor", R"([{"window":"Calc"}])"), R"("Calc")");
  EXPECT_EQ(f.call("waitFor", R"([{"window":"Calc","automationId":"x"}])").substr(0, 1), "{");
}

TEST(SurfaceVerbs, ExplicitWaitBudget) {
  // The fixture's budget is 1 s, so these are the 4000, 4000, 2001 and 2000 ms of a 10 s budget.
  Fixture f;
  // Waits add up in wait_total. 400.9 counts as 400, so after 400 more the total is 800 ms.
  EXPECT_EQ(f.call("wait", "[400.9]"), "null");
  EXPECT_EQ(f.call("wait", "[400]"), "null");
  // 800 + 201 = 1001 ms would pass the 1 s cap, so this wait is refused and adds nothing. 1e300 is
  // refused the same way.
  EXPECT_EQ(f.call("wait", "[201]"), "error: bounds: explicit waits exceed 1s");
  EXPECT_EQ(f.call("wait", "[1e300]"), "error: bounds: explicit waits exceed 1s");
  // The final 1 s total shows that the negative and non-numeric waits leave the total at 800 ms.
  // The 200 ms that follows reaches exactly 1 s, which is still allowed.
  EXPECT_EQ(f.call("wait", "[-5]"), "null");
  EXPECT_EQ(f.call("wait", "[\"5\"]"), "null");
  EXPECT_EQ(f.call("wait", "[200]"), "null");
  EXPECT_EQ(f.recorder->wait_total, std::chrono::seconds(1));
  // The cap is read from options on each call. With 1 s already used, 9001 ms more would make 10
  // 001 ms, which passes the new 10 s cap.
  f.options.max_wait = std::chrono::seconds(10);
  EXPECT_EQ(f.call("wait", "[9001]"), "error: bounds: explicit waits exceed 10s");
}

TEST(SurfaceVerbs, WaitEndsWhenTheRunEnds) {
  Fixture f;
  // Once the run has finished, a wait answers aborted instead of sleeping.
  f.state->finish(RunEnd{"the page crashed", std::nullopt, false, RunOutcome::error});
  EXPECT_EQ(f.call("wait", "[1000]"), "aborted: aborted");
}

// The waits of a step read and sleep on the run's clock. On a clock that stands still until
// the test moves it, each wait looks every 100 ms and ends at the instant it must, found,
// failed at its own deadline or cut off with the run, without any time passing meanwhile.
TEST(StepWaits, LookAndPauseOnTheRunsClock) {
  using namespace std::chrono_literals;
  enum class Wait { role, url, window };
  struct Case {
    const char* name;
    Wait wait;
    int looks_until_found;  // 0: never found
    std::chrono::milliseconds run_timeout;
    // How many pauses on the run's clock the wait must make before it ends.
    int pauses;
    // Time on the manual clock from start until the answer.
    std::chrono::milliseconds ends_after;
    std::string_view want;
  };
  // The wait's own deadline is 250 ms away; the run's, 30 s or 250 ms.
  const Case cases[] = {
      {"role, never", Wait::role, 0, 30s, 3, 300ms, R"(fail: { role: "button" } did not become visible within 0.3s)"},
      {"role, third look", Wait::role, 3, 30s, 2, 200ms, "found"},
      {"role, with the run", Wait::role, 0, 250ms, 3, 250ms, "aborted: aborted"},
      {"url, never", Wait::url, 0, 30s, 3, 300ms, R"(fail: the URL did not match "/done" (at http://a.test/))"},
      {"url, third look", Wait::url, 3, 30s, 2, 200ms, "http://a.test/done"},
      {"url, with the run", Wait::url, 0, 250ms, 3, 250ms, "aborted: aborted"},
      {"window, never", Wait::window, 0, 30s, 3, 300ms,
       R"(fail: no window titled "invoice" appeared (open: "Untitled - Notepad"))"},
      {"window, third look", Wait::window, 3, 30s, 2, 200ms, "Invoice 42"},
      {"window, with the run", Wait::window, 0, 250ms, 3, 250ms, "aborted: aborted"},
  };
  // Looks happen at 0, 100 and 200 ms, so a match on the third look ends after two pauses, at 200
  // ms. With no match, the pause after the 200 ms look runs to 300 ms, past the 250 ms deadline,
  // and the wait fails reporting 0.3s. A 250 ms run cuts that pause off at 250 ms instead, and the
  // wait is aborted.
  constexpr auto kInterval = 100ms;
  for (const auto& c : cases) {
    base::Runtime rt{2};
    test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
    const auto start = time.now();
    auto run = RunState::make(c.run_timeout, time);
    // The wait's deadline is 250 ms from start, unless the run ends sooner.
    const auto deadline = std::min(start + 250ms, run->deadline());
    LoggingSurface surface(SurfaceKind::page);
    int looks = 0;
    // Counts every look and reports found only on look number looks_until_found. With 0 it never
    // reports found.
    auto found = [&] { return ++looks == c.looks_until_found; };
    auto wait = [&]() -> asio::awaitable<std::string> {
      auto described = [](auto outcome, auto value_text) -> std::string {
        return outcome ? value_text(outcome.value()) : mvd::journey::testing::step_error_text(outcome.error());
      };
      auto text = [](const std::string& value) { return value; };
      if (c.wait == Wait::role) {
        // For role waits the find queue holds looks_until_found − 1 misses and then a match, and
        // that match repeats for any later find.
        for (int i = 1; i < c.looks_until_found; ++i) surface.finds.push_back(std::nullopt);
        if (c.looks_until_found > 0) surface.finds.push_back(element(true));
        auto selector = *Selector::from_json(Json{{"role", "button"}});
        auto polling = poll_for_state(surface, *run, selector, WaitState::visible, deadline, kInterval, "visible");
        auto outcome = co_await std::move(polling);
        co_return described(std::move(outcome), [](const auto& e) { return std::string(e ? "found" : "nothing"); });
      }
      if (c.wait == Wait::url) {
        ReadUrl read_url = [&]() -> SurfaceOperations::Op<std::string> {
          co_return std::string(found() ? "http://a.test/done" : "http://a.test/");
        };
        auto polling = poll_for_url(*run, std::move(read_url), "/done", deadline, kInterval);
        auto outcome = co_await std::move(polling);
        co_return described(std::move(outcome), text);
      }
      ReadWindowTitles read_titles = [&]() -> SurfaceOperations::Op<std::vector<std::string>> {
        std::vector<std::string> titles{"Untitled - Notepad"};
        if (found()) titles.push_back("Invoice 42");
        co_return titles;
      };
      auto polling = poll_for_window(*run, std::move(read_titles), "invoice", deadline, kInterval);
      auto outcome = co_await std::move(polling);
      co_return described(std::move(outcome), text);
    };
    auto answer = test::run_over_pauses(rt, time, c.pauses, wait());
    ASSERT_TRUE(answer) << c.name << ": the wait did not pause on the run's clock as often as it should";
    EXPECT_EQ(*answer, c.want) << c.name;
    // The wait must end at exactly the instant the case expects on the still clock.
    EXPECT_EQ(time.now() - start, c.ends_after) << c.name;
  }
}

TEST(SurfaceVerbs, Screenshots) {
  {
    // Without full evidence, a screenshot answers null without touching the surface or storing any
    // evidence.
    Fixture f(SurfaceKind::page, false);
    EXPECT_EQ(f.call("screenshot", "[]"), "null");
    EXPECT_TRUE(f.surface.log.empty());
    EXPECT_TRUE(f.recorder->evidence().empty());
  }
  Fixture f;
  EXPECT_EQ(f.call("screenshot", "[]"), "null");
  EXPECT_EQ(f.call("screenshot", R"(["Cart page"])"), "null");
  EXPECT_EQ(f.call("screenshot", "[]"), "null");
  f.recorder->begin_step("pay");
  EXPECT_EQ(f.call("screenshot", "[]"), "null");
  std::vector<std::string> parts;
  // A part is named by the two-digit step number, the step name, and either "shot" plus the
  // screenshot's position in the step or a slug of its title. The third shot is shot3 even though
  // the second was named, and a new step starts again at shot1.
  for (const auto& item : f.recorder->evidence()) parts.push_back(item.part + " " + item.media_type);
  EXPECT_EQ(joined(parts),
            "01-start-shot1.png image/png | 01-start-cart-page.png image/png | 01-start-shot3.png image/png | "
            "02-pay-shot1.png image/png");
}

TEST(VerbTable, OneRowEach) {
  std::set<std::string_view> names;
  for (const auto& verb : journey_verbs()) {
    // Each verb name appears once, verb_named returns that very row, and every row has a handler.
    EXPECT_TRUE(names.insert(verb.api.name).second) << verb.api.name;
    EXPECT_EQ(verb_named(verb.api.name), &verb);
    EXPECT_NE(verb.call, nullptr) << verb.api.name;
  }
  EXPECT_EQ(verb_named("hover"), nullptr);
  // The runner's own operations are neither actions nor members of the surface.
  std::vector<std::string_view> own;
  for (const auto& verb : journey_verbs())
    if (verb.runners_own) own.push_back(verb.api.name);
  // The runner's own verbs come out in table order.
  EXPECT_EQ(own, (std::vector<std::string_view>{"step", "assert", "secret", "print"}));
}

TEST(VerbTable, MessagesOfTheVerbs) {
  EXPECT_EQ(desktop_only_error("waitFor({ window })"), StepError::error("waitFor({ window }) is for desktop journeys"));
  // Durations are shown in seconds with one decimal: 2520 ms gives 2.5s and 300 µs gives 0.0s.
  EXPECT_EQ(waited_seconds(std::chrono::milliseconds(10'000)), "10.0s");
  EXPECT_EQ(waited_seconds(std::chrono::milliseconds(2'520)), "2.5s");
  EXPECT_EQ(waited_seconds(std::chrono::microseconds(300)), "0.0s");
}

}  // namespace
}  // namespace mvd::journey
