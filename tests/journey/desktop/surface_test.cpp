/*
 * Runs DesktopSurface against a fake desktop worker that is chosen by scenario name: "normal"
 * answers like a live app, "echo" sends each request back as its answer, and "gone-after-open"
 * stops once the surface is open. OpenSurface spawns a worker session on a two-thread runtime and
 * opens a surface for an app under a 60 s run. Each test then drives the surface's coroutines to
 * completion with run_op. The timing test gives the run a manual clock, so the waits and the
 * settle pause move time forward only by the pauses they take.
 */
#include "journey/desktop/surface.h"

#include <gtest/gtest.h>

#include "base/async/runtime.h"
#include "base/time.h"
#include "journey/run/run_state.h"
#include "support/fake_desktop_worker.h"
#include "support/manual_time.h"

namespace mvd::journey {
namespace {

using namespace std::chrono_literals;
using Json = base::Json;

// Members are destroyed in reverse order, so the runtime outlives the client, run and surface. The
// destructor body still drops the surface first and lets the client go while the runtime can still
// run that release.
struct OpenSurface {
  base::Runtime rt{2};
  std::shared_ptr<desktop::DesktopClient> client;
  std::shared_ptr<RunState> run;
  std::unique_ptr<DesktopSurface> surface;

  // The run lasts 60 s on `time`.
  explicit OpenSurface(const std::string& scenario, base::TimeSource& time = base::real_time())
      : run(RunState::make(60s, time)) {
    // If the spawn fails, the constructor returns with client and surface null. Each test's
    // ASSERT_TRUE(s.surface) then stops the test instead of dereferencing null.
    auto started = rt.block_on(desktop::WorkerSession::spawn(mvd::testing::fake_worker(scenario), false));
    EXPECT_TRUE(started);
    if (!started) return;
    client = started.value();
    auto opened = rt.block_on(DesktopSurface::open(client, run, "notepad", "journey notes"));
    // A failed open prints the step error's text, and surface stays null.
    EXPECT_TRUE(opened) << opened.error().text;
    if (opened) surface = std::move(opened.value());
  }
  ~OpenSurface() {
    surface.reset();
    // let_go is awaited only when a client was spawned.
    if (client) rt.block_on(client->let_go());
  }
  template <class T>
  T run_op(boost::asio::awaitable<T> op) {
    return rt.block_on(std::move(op));
  }
};

// Dereferences the parse result unchecked, so every selector a test builds must be one that
// from_json accepts.
Selector selector_of(const Json& value) { return *Selector::from_json(value); }

// The text with the time left that a find or read_text request carries taken out, after
// checking that it is the run's (60 s, of which a little has passed).
std::string without_time_left(std::string text) {
  // The first key matches a raw request. The second matches a request quoted inside a JSON string,
  // as in the unexpected-answer error text. For example, `,"timeout_ms":59987}` is checked against
  // the range (50 000, 60 000] and cut down to `}`.
  for (std::string_view key : {R"(,"timeout_ms":)", R"(,\"timeout_ms\":)"}) {
    const auto at = text.find(key);
    if (at == std::string::npos) continue;
    const auto digits = at + key.size();
    const auto end = text.find_first_not_of("0123456789", digits);
    const auto left = std::stoul(text.substr(digits, end - digits));
    EXPECT_GT(left, 50'000u) << text;
    EXPECT_LE(left, 60'000u) << text;
    // Erases the comma, the key and the digits together, so the remaining text compares exactly.
    return text.erase(at, end - at);
  }
  // Neither form is present: the test is marked failed and the text is returned untouched.
  ADD_FAILURE() << "no time left in " << text;
  return text;
}

TEST(DesktopSurface, FindsReadsAndDescribes) {
  OpenSurface s("normal");
  ASSERT_TRUE(s.surface);
  EXPECT_EQ(s.surface->app(), "notepad");
  EXPECT_EQ(s.surface->kind(), SurfaceKind::desktop);

  auto found = s.run_op(s.surface->find(selector_of(Json{{"role", "edit"}})));
  ASSERT_TRUE(found);
  ASSERT_TRUE(found.value());
  EXPECT_TRUE(found.value()->visible);
  // The description takes its fields from the worker's element, such as the automation id and the
  // window title.
  auto described = s.run_op(s.surface->describe(*found.value(), selector_of(Json{{"role", "edit"}})));
  EXPECT_EQ(described.value()["automationId"], "15");
  EXPECT_EQ(described.value()["window"], "Untitled - Notepad");

  EXPECT_TRUE(s.run_op(s.surface->fill(*found.value(), "hello")));
  EXPECT_EQ(s.run_op(s.surface->read_text(found.value())).value(), "hello");
  // With no element, read_text reads the whole window.
  EXPECT_EQ(s.run_op(s.surface->read_text(std::nullopt)).value(), "whole window");

  // A find that matches nothing still succeeds, with an empty optional rather than an error.
  auto missing = s.run_op(s.surface->find(selector_of(Json{{"name", "missing"}, {"role", "x"}})));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());
  // With the deadline set to now, a hidden wait on an absent element is satisfied at once and
  // answers no element.
  auto hidden = s.run_op(s.surface->wait_for(selector_of(Json{{"text", "missing"}}), WaitState::hidden,
                                             s.run->time().now()));
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden.value());
  // A visible wait whose deadline is already due fails with kind Fail.
  auto never = s.run_op(s.surface->wait_for(selector_of(Json{{"name", "hidden"}, {"role", "x"}}), WaitState::visible,
                                            s.run->time().now()));
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind, StepError::Kind::Fail);
  // The message lists role before name, in its own brace syntax, whatever the JSON order. Only the
  // prefix up to "0." is compared because the digits after it depend on real elapsed time.
  EXPECT_TRUE(never.error().text.starts_with(R"({ role: "x", name: "hidden" } did not become visible within 0.)"))
      << never.error().text;

  // A handle made for a page is refused before use, as an Error and not a Fail.
  ElementHandle page_element{SurfaceKind::page, Json::object(), true};
  EXPECT_EQ(s.run_op(s.surface->click(page_element, 1)).error(), StepError::error("element of another target"));
}

TEST(DesktopSurface, ObservesWindowsSnapshotAndScreenshot) {
  OpenSurface s("normal");
  ASSERT_TRUE(s.surface);
  EXPECT_EQ(s.run_op(s.surface->location()), (Json{{"app", "notepad"}, {"title", "Untitled - Notepad"}}));
  EXPECT_EQ(s.run_op(s.surface->snapshot()).value()["role"], "window");
  auto png = s.run_op(s.surface->screenshot(ImageFormat::png()));
  ASSERT_TRUE(png);
  EXPECT_TRUE(png.value().starts_with("\x89PNG"));
  // A lowercase part of the title finds "Invoice 42", so the title match here ignores case.
  EXPECT_EQ(s.run_op(s.surface->wait_for_window("invoice", s.run->time().now())).value(), "Invoice 42");
  auto none = s.run_op(s.surface->wait_for_window("Report \"Q1\"", s.run->time().now()));
  // The failure quotes the title with its inner quotes escaped and lists every window that was
  // open.
  EXPECT_EQ(none.error(), StepError::fail(R"(no window titled "Report \"Q1\"" appeared (open: "Untitled - Notepad", "Invoice 42"))"));
  EXPECT_EQ(s.run_op(s.surface->navigate("https://a.example/")).error(),
            StepError::error("app.navigate is for browser journeys"));
}

// The waits and the settle pause read and sleep on the run's clock: on a clock that stands
// still until the test moves it, a wait looks every 150 ms until its deadline has passed, and one
// satisfied at once ends without any time passing.
TEST(DesktopSurface, WaitsPauseOnTheRunsClock) {
  test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
  OpenSurface s("normal", time);
  ASSERT_TRUE(s.surface);
  auto& surface = *s.surface;
  const auto start = time.now();
  const auto deadline = start + 250ms;

  // The 0 here and the 2 and 1 below match the number of pauses each operation is expected to take
  // on the manual clock.
  auto window = test::run_over_pauses(s.rt, time, 0, surface.wait_for_window("invoice", deadline));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->value(), "Invoice 42");
  EXPECT_EQ(time.now(), start);

  // Worked case: with a 250 ms deadline and a look every 150 ms, the wait looks at 0 and 150 ms,
  // then pauses again to 300 ms, which is past the deadline. That gives two pauses and 300 ms.
  auto no_window = test::run_over_pauses(s.rt, time, 2, surface.wait_for_window("Report", deadline));
  ASSERT_TRUE(no_window) << "the window wait did not pause on the run's clock";
  EXPECT_EQ(no_window->error(),
            StepError::fail(R"(no window titled "Report" appeared (open: "Untitled - Notepad", "Invoice 42"))"));
  EXPECT_EQ(time.now() - start, 300ms);

  const auto role_start = time.now();
  auto hidden = selector_of(Json{{"name", "hidden"}, {"role", "x"}});
  auto never = test::run_over_pauses(s.rt, time, 2, surface.wait_for(hidden, WaitState::visible, role_start + 250ms));
  ASSERT_TRUE(never) << "the role wait did not pause on the run's clock";
  // The message reports 0.3s, the time actually waited, rather than the 250 ms limit.
  EXPECT_EQ(never->error(), StepError::fail(R"({ role: "x", name: "hidden" } did not become visible within 0.3s)"));
  EXPECT_EQ(time.now() - role_start, 300ms);

  const auto settle_start = time.now();
  // The settle takes one pause of exactly kDesktopSettle.
  auto settled = test::run_over_pauses(s.rt, time, 1, surface.settle(), 1);
  ASSERT_TRUE(settled) << "the settle pause is not on the run's clock";
  EXPECT_TRUE(*settled);
  EXPECT_EQ(time.now() - settle_start, kDesktopSettle);
}

TEST(DesktopSurface, WorkerVerdictsAndTheRequestsSent) {
  OpenSurface normal("normal");
  ASSERT_TRUE(normal.surface);
  // The worker's verdicts keep their kind: an unknown key comes back as Fail, and a refused typing
  // as Error.
  EXPECT_EQ(normal.run_op(normal.surface->press("bogus")).error(), StepError::fail("unknown key bogus"));
  EXPECT_EQ(normal.run_op(normal.surface->type_text("error")).error(), StepError::error("typing is not possible"));

  OpenSurface echo("echo");
  ASSERT_TRUE(echo.surface);
  // A browser selector is refused before anything reaches the worker: the next request
  // still has id 3 (the greeting was 1, the open 2).
  auto css = echo.run_op(echo.surface->find(selector_of(Json("#name"))));
  EXPECT_EQ(css.error().kind, StepError::Kind::Error);
  // The echoed request shows the id sequence and a null element for a whole-window read.
  EXPECT_EQ(without_time_left(echo.run_op(echo.surface->read_text(std::nullopt)).value()),
            R"({"id":3,"op":"read_text","element":null})");
  // The echo answers a string where an element is expected, so the decode failure becomes an
  // Error. Its text includes the echoed request, which carries id 4.
  auto unexpected = echo.run_op(echo.surface->find(selector_of(Json{{"role", "edit"}})));
  EXPECT_EQ(unexpected.error().kind, StepError::Kind::Error);
  EXPECT_EQ(without_time_left(unexpected.error().text),
            R"(desktop: unexpected answer: invalid type: string "{\"id\":4,\"op\":\"find\",\"query\":{\"role\":\"edit\"}}", expected struct Element)");
}

TEST(DesktopSurface, OpenFailuresAndAWorkerThatWentAway) {
  base::Runtime rt(2);
  auto run = RunState::make(60s);
  auto normal = rt.block_on(desktop::WorkerSession::spawn(mvd::testing::fake_worker("normal"), false));
  ASSERT_TRUE(normal);
  // An unknown app fails at open with kind Fail, and its message says where the available apps are
  // listed.
  auto unknown = rt.block_on(DesktopSurface::open(normal.value(), run, "unknown", "journey x"));
  EXPECT_EQ(unknown.error(),
            StepError::fail("no app \"unknown\" on this runner (marovindale-agent desktop apps lists them)"));
  rt.block_on(normal.value()->let_go());

  auto gone = rt.block_on(desktop::WorkerSession::spawn(mvd::testing::fake_worker("gone-after-open"), false));
  ASSERT_TRUE(gone);
  auto opened = rt.block_on(DesktopSurface::open(gone.value(), run, "notepad", "journey x"));
  ASSERT_TRUE(opened);
  // Once the worker has stopped, every later operation answers this fixed Error.
  auto after = rt.block_on(opened.value()->find(selector_of(Json{{"role", "edit"}})));
  EXPECT_EQ(after.error(), StepError::error("desktop: the worker has stopped"));
  // close still completes on a surface whose worker is gone.
  rt.block_on(opened.value()->close());
}

}  // namespace
}  // namespace mvd::journey
