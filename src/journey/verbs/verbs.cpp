#include "journey/verbs/verbs.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/async/deadline.h"
#include "base/number_format.h"
#include "base/text.h"
#include "journey/model/runnable.h"
#include "journey/page/values.h"
#include "journey/run/recorder.h"
#include "journey/run/run_state.h"
#include "journey/verbs/verb_args.h"

namespace mvd::journey {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kUrlWaitOnDesktop =
    "waitFor({ url }) is for browser journeys; desktop journeys wait for a window with waitFor({ window })";

std::optional<double> number_of(const base::Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

base::Json option(const base::Json& options, const char* key) {
  if (!options.is_object()) return nullptr;
  auto it = options.find(key);
  return it == options.end() ? base::Json(nullptr) : *it;
}

std::uint32_t click_count(const base::Json& options) {
  const auto count = option(options, "count");
  if (count.is_number_unsigned()) {
    const auto n = count.get<std::uint64_t>();
    return n == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kMaxClickCount));
  }
  if (count.is_number_integer() && count.get<std::int64_t>() >= 0) {
    const auto n = count.get<std::int64_t>();
    return n == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::int64_t>(n, kMaxClickCount));
  }
  return 1;
}

}  // namespace

std::optional<StepError> foreign_element(SurfaceKind surface, const ElementHandle& element) {
  if (element.kind == surface) return std::nullopt;
  return StepError::error("element of another target");
}

SurfaceOperations::Op<FindPass> SurfaceOperations::find_within(const Selector& selector, base::MonoTime) {
  auto found = co_await find(selector);
  if (!found) co_return std::move(found).error();
  co_return FindPass{std::move(found.value()), false};
}

asio::awaitable<StepOutcome<std::optional<ElementHandle>>> poll_for_state(SurfaceOperations& surface, RunState& run,
                                                                         const Selector& selector, WaitState state,
                                                                         base::MonoTime deadline,
                                                                         std::chrono::milliseconds interval,
                                                                         std::string_view state_name) {
  const auto start = std::chrono::steady_clock::now();
  bool first = true;
  for (;;) {
    if (run.is_over()) co_return StepError::aborted();
    const auto due = first ? std::max(deadline, base::saturating_add(start, kFirstLookGrace)) : deadline;
    first = false;
    MVD_CO_TRY_LET(pass, co_await surface.find_within(selector, due));
    if (!pass.cut) {
      auto& element = pass.element;
      const bool reached = state == WaitState::visible    ? element && element->visible
                           : state == WaitState::attached ? element.has_value()
                                                          : !element || !element->visible;
      if (reached) co_return std::move(element);
    }
    const auto now = std::chrono::steady_clock::now();
    // A wait bounded by the run's own deadline ends with the run, not with a failure of
    // its own, however long the last find took.
    if (now >= deadline && run.is_over()) co_return StepError::aborted();
    if (now >= deadline)
      co_return StepError::fail(
          fmt::format("{} did not become {} within {}", selector.display(), state_name, waited_seconds(now - start)));
    auto woken = unless_run_ends(run, base::sleep_for(interval));
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
}

namespace {

asio::awaitable<StepOutcome<base::Json>> wait_for_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                       const std::vector<base::Json>& args) {
  MVD_CO_TRY_LET(options, check_options(args, {"timeout", "state"}));
  const auto deadline = step_deadline(recorder, number_of(option(options, "timeout")));
  const auto target = arg_value(args, 0);
  if (target.is_object() && target.contains("url")) {
    if (!target["url"].is_string()) co_return StepError::error("url must be a string");
    if (surface.kind() != SurfaceKind::page) co_return StepError::error(std::string(kUrlWaitOnDesktop));
    std::string pattern = target["url"].get<std::string>();
    MVD_CO_TRY_LET(url, co_await surface.wait_for_url(std::move(pattern), deadline));
    co_return base::Json(std::move(url));
  }
  if (target.is_object() && target.size() == 1 && target.contains("window")) {
    if (!target["window"].is_string()) co_return StepError::error("window must be a string");
    if (surface.kind() != SurfaceKind::desktop) co_return desktop_only_error("waitFor({ window })");
    std::string wanted = target["window"].get<std::string>();
    MVD_CO_TRY_LET(title, co_await surface.wait_for_window(std::move(wanted), deadline));
    co_return base::Json(std::move(title));
  }
  MVD_CO_TRY_LET(selector, arg_selector(args, 0));
  WaitState state = WaitState::visible;
  if (const auto word = option(options, "state"); word.is_string()) {
    const auto& text = word.get_ref<const std::string&>();
    if (text == "attached")
      state = WaitState::attached;
    else if (text == "hidden")
      state = WaitState::hidden;
    else if (text != "visible")
      co_return StepError::error(fmt::format("unknown state {}", base::quoted(text)));
  }
  MVD_CO_TRY_LET(found, co_await surface.wait_for(selector, state, deadline));
  if (!found) co_return base::Json(nullptr);
  co_return co_await surface.describe(*found, selector);
}

asio::awaitable<StepOutcome<base::Json>> wait_verb(RunRecorder& recorder, const std::vector<base::Json>& args) {
  const auto value = arg_value(args, 0);
  std::chrono::nanoseconds duration{0};
  if (value.is_number()) {
    const double ms = std::floor(value.get<double>());
    if (std::isfinite(ms) && ms > 0) {
      // A span the clock cannot hold is over any budget; the recorder refuses it.
      const auto max_ms = static_cast<double>(std::chrono::nanoseconds::max().count() / 1'000'000);
      duration = ms >= max_ms ? std::chrono::nanoseconds::max()
                              : std::chrono::nanoseconds(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
    }
  }
  if (auto counted = add_wait(recorder, duration); !counted) co_return std::move(counted).error();
  if (duration > std::chrono::nanoseconds::zero()) {
    if (recorder.state().is_over()) co_return StepError::aborted();
    auto woken = unless_run_ends(recorder.state(), recorder.state().time().sleep_for(duration));
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
  co_return base::Json(nullptr);
}

asio::awaitable<StepOutcome<base::Json>> screenshot_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                         const std::vector<base::Json>& args) {
  if (!recorder.options().full_evidence) co_return base::Json(nullptr);
  const auto step = recorder.current_step();
  // Counted per step by the recorder, so unnamed screenshots restart at shot1 in each step.
  ++recorder.screenshot_count;
  const auto label_arg = arg_value(args, 0);
  const std::string label =
      label_arg.is_string() ? label_arg.get<std::string>() : fmt::format("shot{}", recorder.screenshot_count);
  ScreenCapture capture = [&surface](ImageFormat format) { return surface.screenshot(format); };
  co_await store_screenshot(recorder, step, label, std::move(capture));
  co_return base::Json(nullptr);
}

// Lets the surface settle after an action; the verb's own answer is null.
asio::awaitable<StepOutcome<base::Json>> settled(SurfaceOperations& surface) {
  MVD_CO_TRY(co_await surface.settle());
  co_return base::Json(nullptr);
}

asio::awaitable<StepOutcome<base::Json>> find_verb(SurfaceOperations& surface, const std::vector<base::Json>& args) {
  MVD_CO_TRY_LET(selector, arg_selector(args, 0));
  MVD_CO_TRY_LET(found, co_await surface.find(selector));
  if (!found) co_return base::Json(nullptr);
  co_return co_await surface.describe(*found, selector);
}

asio::awaitable<StepOutcome<base::Json>> click_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                    const std::vector<base::Json>& args) {
  MVD_CO_TRY_LET(selector, arg_selector(args, 0));
  MVD_CO_TRY_LET(options, check_options(args, {"count"}));
  const auto count = click_count(options);
  MVD_CO_TRY_LET(element, co_await resolve_action_element(recorder, selector));
  MVD_CO_TRY(co_await surface.click(element, count));
  co_return co_await settled(surface);
}

// fill (`filling`) or clear: both need an editable element; only fill lets the surface settle.
asio::awaitable<StepOutcome<base::Json>> edit_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                   const std::vector<base::Json>& args, bool filling) {
  MVD_CO_TRY_LET(selector, arg_selector(args, 0));
  std::string text;
  if (filling) {
    MVD_CO_TRY_LET(resolved, resolve_text_arg(recorder, arg_value(args, 1)));
    text = std::move(resolved);
  }
  MVD_CO_TRY_LET(element, co_await resolve_action_element(recorder, selector));
  // GCC 12 miscompiles co_await inside a conditional expression, hence the plain ifs.
  StepOutcome<void> done = base::ok();
  if (filling)
    done = co_await surface.fill(element, std::move(text));
  else
    done = co_await surface.clear(element);
  if (!done)
    co_return co_await explain_not_editable(std::move(done).error(), recorder, element, selector);
  if (!filling) co_return base::Json(nullptr);
  co_return co_await settled(surface);
}

asio::awaitable<StepOutcome<base::Json>> press_verb(SurfaceOperations& surface, const std::vector<base::Json>& args) {
  const auto key = arg_value(args, 0);
  std::string combination = key.is_string() ? key.get<std::string>() : std::string();
  MVD_CO_TRY(co_await surface.press(std::move(combination)));
  co_return co_await settled(surface);
}

asio::awaitable<StepOutcome<base::Json>> type_text_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                        const std::vector<base::Json>& args) {
  MVD_CO_TRY_LET(text, resolve_text_arg(recorder, arg_value(args, 0)));
  MVD_CO_TRY(co_await surface.type_text(std::move(text)));
  co_return co_await settled(surface);
}

// The text of the element the selector names, or of the whole page without one; secret
// values in it are hidden.
asio::awaitable<StepOutcome<base::Json>> read_text_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                        const std::vector<base::Json>& args) {
  std::optional<ElementHandle> element;
  if (!arg_value(args, 0).is_null()) {
    MVD_CO_TRY_LET(selector, arg_selector(args, 0));
    MVD_CO_TRY_LET(resolved, co_await resolve_action_element(recorder, selector));
    element = std::move(resolved);
  }
  MVD_CO_TRY_LET(text, co_await surface.read_text(element));
  co_return base::Json(redact_text(recorder.journey().secrets, text));
}

asio::awaitable<StepOutcome<base::Json>> drag_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                   const std::vector<base::Json>& args) {
  MVD_CO_TRY_LET(from_selector, arg_selector(args, 0));
  MVD_CO_TRY_LET(to_selector, arg_selector(args, 1));
  MVD_CO_TRY_LET(from, co_await resolve_action_element(recorder, from_selector));
  MVD_CO_TRY_LET(to, co_await resolve_action_element(recorder, to_selector));
  MVD_CO_TRY(co_await surface.drag(from, to));
  co_return co_await settled(surface);
}

asio::awaitable<StepOutcome<base::Json>> click_at_verb(SurfaceOperations& surface, const std::vector<base::Json>& args) {
  const auto x = number_of(arg_value(args, 0));
  const auto y = number_of(arg_value(args, 1));
  if (!x || !y) co_return StepError::error("clickAt needs numeric x and y");
  MVD_CO_TRY(co_await surface.click_at(*x, *y));
  co_return co_await settled(surface);
}

asio::awaitable<StepOutcome<base::Json>> navigate_verb(SurfaceOperations& surface, const std::vector<base::Json>& args) {
  const auto url = arg_value(args, 0);
  if (!url.is_string()) co_return StepError::error("navigate needs a URL");
  std::string text = url.get<std::string>();
  MVD_CO_TRY(co_await surface.navigate(std::move(text)));
  co_return base::Json(nullptr);
}

}  // namespace

asio::awaitable<StepOutcome<base::Json>> dispatch_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                       std::string_view op, const std::vector<base::Json>& args) {
  if (op == "find") co_return co_await find_verb(surface, args);
  if (op == "waitFor") co_return co_await wait_for_verb(surface, recorder, args);
  if (op == "click") co_return co_await click_verb(surface, recorder, args);
  if (op == "fill") co_return co_await edit_verb(surface, recorder, args, true);
  if (op == "clear") co_return co_await edit_verb(surface, recorder, args, false);
  if (op == "press") co_return co_await press_verb(surface, args);
  if (op == "typeText") co_return co_await type_text_verb(surface, recorder, args);
  if (op == "readText") co_return co_await read_text_verb(surface, recorder, args);
  if (op == "drag") co_return co_await drag_verb(surface, recorder, args);
  if (op == "clickAt") co_return co_await click_at_verb(surface, args);
  if (op == "snapshot") co_return co_await surface.snapshot();
  if (op == "screenshot") co_return co_await screenshot_verb(surface, recorder, args);
  if (op == "wait") co_return co_await wait_verb(recorder, args);
  if (op == "navigate") co_return co_await navigate_verb(surface, args);
  co_return StepError::error(fmt::format("app.{} is not part of the journey API", op));
}

}  // namespace mvd::journey
