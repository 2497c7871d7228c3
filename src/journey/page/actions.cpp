// The page side of the journey verbs: pointer and key input, fields, text, waits for the
// address, settling, and the page's observations (snapshot, description, screenshot,
// location).

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/base64.h"
#include "base/text.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/page/snapshot.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"
#include "journey/verbs/keys.h"

namespace mvd::journey {

using base::Json;

SurfaceOperations::Op<Done> Page::mouse_event(std::string_view kind, double x, double y, std::uint32_t click_count) {
  auto sent = co_await call("Input.dispatchMouseEvent", mouse_event_params(kind, x, y, click_count));
  if (!sent) co_return std::move(sent).error();
  co_return Done{};
}

SurfaceOperations::Op<Done> Page::click_point(double x, double y, std::uint32_t count) {
  auto moved = co_await mouse_event("mouseMoved", x, y, 0);
  if (!moved) co_return moved;
  const std::uint32_t presses = count == 0 ? 1 : count;
  for (std::uint32_t i = 1; i <= presses; ++i) {
    auto pressed = co_await mouse_event("mousePressed", x, y, i);
    if (!pressed) co_return pressed;
    auto released = co_await mouse_event("mouseReleased", x, y, i);
    if (!released) co_return released;
  }
  co_return Done{};
}

SurfaceOperations::Op<Done> Page::click(const ElementHandle& element, std::uint32_t count) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  auto center = co_await element_center(page_element(element));
  if (!center) co_return std::move(center).error();
  co_return co_await click_point(center.value().first, center.value().second, count);
}

SurfaceOperations::Op<Done> Page::click_at(double x, double y) { co_return co_await click_point(x, y, 1); }

SurfaceOperations::Op<Done> Page::drag(const ElementHandle& from, const ElementHandle& to) {
  if (auto refused = foreign_element(kind(), from)) co_return *refused;
  if (auto refused = foreign_element(kind(), to)) co_return *refused;
  auto start = co_await element_center(page_element(from));
  if (!start) co_return std::move(start).error();
  auto end = co_await element_center(page_element(to));
  if (!end) co_return std::move(end).error();
  const auto [x1, y1] = start.value();
  const auto [x2, y2] = end.value();
  auto step = co_await mouse_event("mouseMoved", x1, y1, 0);
  if (!step) co_return step;
  step = co_await mouse_event("mousePressed", x1, y1, 1);
  if (!step) co_return step;
  for (int i = 1; i <= kDragSteps; ++i) {
    const double x = i == kDragSteps ? x2 : x1 + (x2 - x1) * i / kDragSteps;
    const double y = i == kDragSteps ? y2 : y1 + (y2 - y1) * i / kDragSteps;
    step = co_await mouse_event("mouseMoved", x, y, 0);
    if (!step) co_return step;
  }
  co_return co_await mouse_event("mouseReleased", x2, y2, 1);
}

SurfaceOperations::Op<Done> Page::fill(const ElementHandle& element, std::string text) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  const auto object_id = page_element(element).object_id;
  // GCC 12 cannot hold an initializer list across co_await, so the arguments are built first.
  std::vector<Json> arguments;
  arguments.emplace_back(text);
  auto prepared = co_await call_function(object_id, kPrepareFillFunction, std::move(arguments));
  if (!prepared) co_return std::move(prepared).error();
  const auto& answer = prepared.value();
  if (answer == Json("done")) co_return Done{};
  if (answer != Json("type")) co_return StepError::error("the element is not editable");
  if (text.empty()) {
    auto cleared = co_await call_function(object_id, kClearFunction, std::vector<Json>());
    if (!cleared) co_return std::move(cleared).error();
    co_return Done{};
  }
  auto inserted = co_await call("Input.insertText", object_of("text", std::move(text)));
  if (!inserted) co_return std::move(inserted).error();
  auto changed = co_await call_function(object_id, kChangeEventFunction, std::vector<Json>());
  if (!changed) co_return std::move(changed).error();
  co_return Done{};
}

SurfaceOperations::Op<Done> Page::clear(const ElementHandle& element) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  auto cleared = co_await call_function(page_element(element).object_id, kClearFunction, std::vector<Json>());
  if (!cleared) co_return std::move(cleared).error();
  if (cleared.value() != Json(true)) co_return StepError::error("the element is not editable");
  co_return Done{};
}

SurfaceOperations::Op<Done> Page::press(std::string combination) {
  auto combo = parse_key_combo(combination);
  if (!combo) co_return StepError::error(fmt::format("unknown key {}", base::quoted(combination)));
  auto [down, up] = key_event_params(*combo);
  auto sent = co_await call("Input.dispatchKeyEvent", std::move(down));
  if (!sent) co_return std::move(sent).error();
  sent = co_await call("Input.dispatchKeyEvent", std::move(up));
  if (!sent) co_return std::move(sent).error();
  co_return Done{};
}

SurfaceOperations::Op<Done> Page::type_text(std::string text) {
  auto sent = co_await call("Input.insertText", object_of("text", std::move(text)));
  if (!sent) co_return std::move(sent).error();
  co_return Done{};
}

SurfaceOperations::Op<std::string> Page::read_text(const std::optional<ElementHandle>& element) {
  StepOutcome<Json> text = Json(nullptr);
  if (element) {
    if (auto refused = foreign_element(kind(), *element)) co_return *refused;
    text = co_await call_function(page_element(*element).object_id, kReadTextFunction, std::vector<Json>());
  } else {
    text = co_await evaluate(std::string(kBodyTextExpression));
  }
  if (!text) co_return std::move(text).error();
  co_return text.value().is_string() ? text.value().get<std::string>() : std::string();
}

SurfaceOperations::Op<std::string> Page::wait_for_url(std::string pattern, base::MonoTime deadline) {
  for (;;) {
    if (run_->is_over()) co_return StepError::aborted();
    auto current = co_await url();
    if (!current) co_return std::move(current).error();
    if (current.value().find(pattern) != std::string::npos) co_return std::move(current.value());
    if (std::chrono::steady_clock::now() >= deadline)
      co_return StepError::fail(fmt::format("the URL did not match {} (at {})", base::quoted(pattern), current.value()));
    auto woken = unless_run_ends(*run_, base::sleep_for(kUrlWaitInterval));
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
}

SurfaceOperations::Op<std::string> Page::wait_for_window(std::string, base::MonoTime) {
  co_return desktop_only_error("waitFor({ window })");
}

SurfaceOperations::Op<Done> Page::settle() {
  // A moment for the input's effects to start a load, then until loading stops.
  co_await base::sleep_for(kSettleSlice);
  while (state_->loading()) {
    if (run_->is_over()) co_return StepError::aborted();
    auto woken = unless_run_ends(*run_, state_->wait_load());
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
  co_return Done{};
}

SurfaceOperations::Op<Json> Page::snapshot() {
  auto tree = co_await call("Accessibility.getFullAXTree", Json::object());
  if (!tree) co_return std::move(tree).error();
  std::vector<Json> nodes;
  if (tree.value().contains("nodes") && tree.value()["nodes"].is_array())
    for (auto& node : tree.value()["nodes"]) nodes.push_back(std::move(node));
  co_return build_snapshot_tree(nodes);
}

SurfaceOperations::Op<Json> Page::describe(const ElementHandle& element, const Selector& selector) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  const auto object_id = page_element(element).object_id;
  auto described = co_await call_function(object_id, kDescribeFunction, std::vector<Json>());
  if (!described) co_return std::move(described).error();
  auto partial = co_await call("Accessibility.getPartialAXTree", object_of("objectId", object_id, "fetchRelatives", false));
  co_return describe_page_element(described.value(), partial ? partial.value() : Json(nullptr), selector,
                                  element.visible);
}

SurfaceOperations::Op<std::string> Page::screenshot(ImageFormat format) {
  Json params{{"format", "png"}};
  if (format.jpeg) params = Json{{"format", "jpeg"}, {"quality", format.quality}};
  auto shot = co_await call("Page.captureScreenshot", std::move(params));
  if (!shot) co_return std::move(shot).error();
  auto bytes = base::base64_decode_checked(json_str_field(shot.value(), "data"));
  if (!bytes) co_return StepError::error("screenshot: " + bytes.error().message);
  co_return std::move(*bytes);
}

base::Awaitable<Json> Page::location() {
  auto href = co_await url();
  auto title = co_await evaluate("document.title");
  co_return Json{{"url", href ? href.value() : std::string()}, {"title", title ? title.value() : Json(nullptr)}};
}

}  // namespace mvd::journey
