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
#include "journey/verbs/surface.h"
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

class FakeSurface : public Surface {
 public:
  SurfaceKind surface_kind = SurfaceKind::page;
  // Answers a verb; by default null.
  std::function<StepOutcome<Json>(RunRecorder&, const std::string&, const std::vector<Json>&)> on_dispatch;
  std::map<std::string, std::chrono::milliseconds> op_delay;
  // Awaited instead of on_dispatch when set: a verb that waits on the run itself.
  std::function<asio::awaitable<StepOutcome<Json>>(RunRecorder&)> on_dispatch_async;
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
    if (wait_error) co_return *wait_error;
    if (element && (element->visible || state != WaitState::visible)) co_return std::optional<ElementHandle>(*element);
    // Nothing turns up: wait out the deadline, as a real search would.
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
    co_return StepError::fail("did not become visible");
  }
  asio::awaitable<StepOutcome<Json>> describe(const ElementHandle&, const Selector&) override { co_return description; }
  asio::awaitable<StepOutcome<Json>> dispatch(RunRecorder& recorder, std::string_view op,
                                              const std::vector<Json>& args) override {
    calls.push_back(Call{std::string(op), args});
    if (auto it = op_delay.find(std::string(op)); it != op_delay.end()) co_await pause(it->second);
    if (on_dispatch_async) {
      auto answer = on_dispatch_async(recorder);
      co_return co_await std::move(answer);
    }
    if (on_dispatch) co_return on_dispatch(recorder, std::string(op), args);
    co_return Json(nullptr);
  }
  asio::awaitable<void> close() override {
    closed = true;
    co_return;
  }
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
  return run_task(rt, serve_script(std::move(result), std::chrono::steady_clock::now(), surface, std::move(state),
                                  journey, options, navigate_first));
}

}  // namespace mvd::journey::testing
