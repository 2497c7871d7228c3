#pragma once
// A scripted surface for the runner's tests: every call is recorded, answers come from
// fields the test sets, and delays are timer waits so that the runner can abandon them.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "base/async/runtime.h"
#include "journey/model/run_options.h"
#include "journey/model/run_result.h"
#include "journey/model/runnable.h"
#include "journey/run/recorder.h"
#include "journey/run/run_state.h"
#include "journey/run/serve.h"
#include "journey/verbs/operations.h"
#include "support/run_async.h"

namespace mvd::journey::testing {

namespace asio = boost::asio;
using base::Json;

using test::run_task;

inline asio::awaitable<void> pause(std::chrono::milliseconds span) {
  if (span.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, span);
  co_await timer.async_wait(asio::use_awaitable);
}

struct Call {
  std::string op;
  std::vector<Json> args;
};

// The surface's operations, scripted. Actions (everything but the waits for elements,
// descriptions, captures and navigation) are logged in `calls` under their verb's name
// and answered by `on_action`, after `op_delay`.
class FakeSurface : public SurfaceOperations {
 public:
  SurfaceKind surface_kind = SurfaceKind::page;
  // Answers an action; by default null. A find answers an element with any value but
  // null; read_text and the waits for a URL or window answer the string.
  std::function<StepOutcome<Json>(const std::string&, const std::vector<Json>&)> on_action;
  std::map<std::string, std::chrono::milliseconds> op_delay;
  // Told each action's name as the action begins, before its delay.
  std::function<void(const std::string&)> on_start;
  // Awaited by wait_for when set: a wait that waits on the run itself.
  std::function<asio::awaitable<StepOutcome<Json>>()> on_wait_async;
  std::vector<Call> calls;

  StepOutcome<std::string> png = std::string("png-bytes");
  StepOutcome<std::string> jpeg = std::string("jpg");
  std::chrono::milliseconds screenshot_delay{0};
  std::vector<bool> screenshot_formats;  // true for JPEG
  StepOutcome<Json> tree = Json{{"role", "RootWebArea"}, {"children", Json::array({{{"role", "button"}, {"name", "Go"}}})}};
  Json where = Json{{"title", "Example"}, {"url", "https://example.test/"}};

  StepOutcome<void> navigate_result = base::ok();
  std::chrono::milliseconds navigate_delay{0};
  std::vector<std::string> navigated;

  // What wait_for finds: an element (visible or not) or nothing; or a failure.
  std::optional<StepError> wait_error;
  std::optional<ElementHandle> element;
  std::vector<base::MonoTime> wait_deadlines;
  StepOutcome<Json> description = Json{{"tag", "div"}, {"role", "generic"}};
  bool closed = false;

  // A visible element of this surface's kind for wait_for to find.
  void show_element() { element = ElementHandle{surface_kind, Json("el"), true}; }

  SurfaceKind kind() const override { return surface_kind; }

  asio::awaitable<StepOutcome<void>> navigate(std::string url) override {
    navigated.push_back(url);
    co_await pause(navigate_delay);
    co_return navigate_result;
  }
  asio::awaitable<StepOutcome<std::string>> screenshot(ImageFormat format) override {
    screenshot_formats.push_back(format.jpeg);
    co_await pause(screenshot_delay);
    co_return format.jpeg ? jpeg : png;
  }
  asio::awaitable<StepOutcome<Json>> snapshot() override { co_return tree; }
  asio::awaitable<Json> location() override { co_return where; }
  asio::awaitable<StepOutcome<std::optional<ElementHandle>>> wait_for(const Selector&, WaitState state,
                                                                      base::MonoTime deadline) override {
    wait_deadlines.push_back(deadline);
    if (on_wait_async) {
      auto waited = on_wait_async();
      MVD_CO_TRY(co_await std::move(waited));
    }
    if (wait_error) co_return *wait_error;
    if (element && (element->visible || state != WaitState::visible)) co_return std::optional<ElementHandle>(*element);
    // Nothing turns up: wait out the deadline, as a real search would.
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
    co_return StepError::fail("did not become visible");
  }
  asio::awaitable<StepOutcome<Json>> describe(const ElementHandle&, const Selector&) override { co_return description; }
  asio::awaitable<StepOutcome<std::optional<ElementHandle>>> find(const Selector& selector) override {
    auto action = act(std::string("find"), Json::array({selector.to_json()}));
    MVD_CO_TRY_LET(found, co_await std::move(action));
    if (found.is_null()) co_return std::optional<ElementHandle>();
    co_return std::optional<ElementHandle>(ElementHandle{surface_kind, std::move(found), true});
  }
  asio::awaitable<StepOutcome<std::string>> wait_for_url(std::string pattern, base::MonoTime) override {
    return act_text(std::string("waitFor"), Json::array({Json{{"url", pattern}}}));
  }
  asio::awaitable<StepOutcome<std::string>> wait_for_window(std::string title, base::MonoTime) override {
    return act_text(std::string("waitFor"), Json::array({Json{{"window", title}}}));
  }
  asio::awaitable<StepOutcome<void>> click(const ElementHandle& e, std::uint32_t count) override {
    return act_done(std::string("click"), Json::array({e.element, count}));
  }
  asio::awaitable<StepOutcome<void>> click_at(double x, double y) override {
    return act_done(std::string("clickAt"), Json::array({x, y}));
  }
  asio::awaitable<StepOutcome<void>> drag(const ElementHandle& from, const ElementHandle& to) override {
    return act_done(std::string("drag"), Json::array({from.element, to.element}));
  }
  asio::awaitable<StepOutcome<void>> fill(const ElementHandle& e, std::string text) override {
    return act_done(std::string("fill"), Json::array({e.element, text}));
  }
  asio::awaitable<StepOutcome<void>> clear(const ElementHandle& e) override {
    return act_done(std::string("clear"), Json::array({e.element}));
  }
  asio::awaitable<StepOutcome<void>> press(std::string combination) override {
    return act_done(std::string("press"), Json::array({combination}));
  }
  asio::awaitable<StepOutcome<void>> type_text(std::string text) override {
    return act_done(std::string("typeText"), Json::array({text}));
  }
  asio::awaitable<StepOutcome<std::string>> read_text(const std::optional<ElementHandle>& e) override {
    return act_text(std::string("readText"), Json::array({e ? e->element : Json(nullptr)}));
  }
  asio::awaitable<StepOutcome<void>> settle() override { co_return base::ok(); }
  asio::awaitable<void> close() override {
    closed = true;
    co_return;
  }

 private:
  asio::awaitable<StepOutcome<Json>> act(std::string op, Json list) {
    std::vector<Json> args(list.begin(), list.end());
    calls.push_back(Call{op, args});
    if (on_start) on_start(op);
    if (auto it = op_delay.find(op); it != op_delay.end()) co_await pause(it->second);
    if (on_action) co_return on_action(op, args);
    co_return Json(nullptr);
  }
  asio::awaitable<StepOutcome<void>> act_done(std::string op, Json list) {
    auto action = act(std::move(op), std::move(list));
    MVD_CO_TRY(co_await std::move(action));
    co_return base::ok();
  }
  asio::awaitable<StepOutcome<std::string>> act_text(std::string op, Json list) {
    auto action = act(std::move(op), std::move(list));
    MVD_CO_TRY_LET(value, co_await std::move(action));
    co_return value.is_string() ? value.get<std::string>() : std::string();
  }
};

// Lends a run a surface that the test keeps, so that the test can look at it after the
// run has released its own.
class LentSurface : public SurfaceOperations {
 public:
  explicit LentSurface(std::shared_ptr<SurfaceOperations> s) : s_(std::move(s)) {}
  SurfaceKind kind() const override { return s_->kind(); }
  Op<void> navigate(std::string url) override { return s_->navigate(std::move(url)); }
  Op<std::string> screenshot(ImageFormat f) override { return s_->screenshot(f); }
  Op<Json> snapshot() override { return s_->snapshot(); }
  asio::awaitable<Json> location() override { return s_->location(); }
  Op<std::optional<ElementHandle>> wait_for(const Selector& sel, WaitState st, base::MonoTime d) override {
    return s_->wait_for(sel, st, d);
  }
  Op<Json> describe(const ElementHandle& e, const Selector& sel) override { return s_->describe(e, sel); }
  Op<std::optional<ElementHandle>> find(const Selector& sel) override { return s_->find(sel); }
  Op<FindPass> find_within(const Selector& sel, base::MonoTime due) override { return s_->find_within(sel, due); }
  Op<std::string> wait_for_url(std::string p, base::MonoTime d) override { return s_->wait_for_url(std::move(p), d); }
  Op<std::string> wait_for_window(std::string t, base::MonoTime d) override {
    return s_->wait_for_window(std::move(t), d);
  }
  Op<void> click(const ElementHandle& e, std::uint32_t n) override { return s_->click(e, n); }
  Op<void> click_at(double x, double y) override { return s_->click_at(x, y); }
  Op<void> drag(const ElementHandle& a, const ElementHandle& b) override { return s_->drag(a, b); }
  Op<void> fill(const ElementHandle& e, std::string t) override { return s_->fill(e, std::move(t)); }
  Op<void> clear(const ElementHandle& e) override { return s_->clear(e); }
  Op<void> press(std::string c) override { return s_->press(std::move(c)); }
  Op<void> type_text(std::string t) override { return s_->type_text(std::move(t)); }
  Op<std::string> read_text(const std::optional<ElementHandle>& e) override { return s_->read_text(e); }
  Op<void> settle() override { return s_->settle(); }
  asio::awaitable<void> close() override { return s_->close(); }
  bool is_alive() const override { return s_->is_alive(); }

 private:
  std::shared_ptr<SurfaceOperations> s_;
};

inline RunnableJourney browser_journey(std::string script) {
  RunnableJourney j;
  j.name = "checkout";
  j.script = std::move(script);
  j.script_hash = "sha256:abc";
  j.revision = 7;
  j.timeout = std::chrono::seconds(30);
  j.target = BrowserTarget{"https://shop.test/", {}, std::nullopt};
  return j;
}

// A fixture for tests of the recorder and of the verbs: a surface, a run of 30 s and the
// journey and options a recorder is made of. A test may replace any part before `make`.
class RecorderTest : public ::testing::Test {
 protected:
  RunRecorder make() { return RunRecorder(surface, state, journey, options, base::Uuid::v7(), state->time().now()); }
  base::Runtime rt{1};
  FakeSurface surface;
  std::shared_ptr<RunState> state = RunState::make(std::chrono::seconds(30));
  RunnableJourney journey = browser_journey("");
  RunOptions options;
};

// Runs the script on the surface through the request loop and answers the result.
inline RunResult serve(base::Runtime& rt, FakeSurface& surface, const RunnableJourney& journey,
                       const RunOptions& options = {}, std::shared_ptr<RunState> state = nullptr,
                       bool navigate_first = true) {
  if (!state) state = RunState::make(std::min(journey.timeout, options.max_timeout));
  RunResult result = RunResult::make(journey, "");
  const auto start = state->time().now();
  return run_task(rt, serve_script(std::move(result), start, surface, std::move(state), journey, options, navigate_first));
}

}  // namespace mvd::journey::testing
