// The page side of the journey verbs: pointer and key input, fields, text, waits for the
// address, settling, and the page's observations (snapshot, description, screenshot,
// location).

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/base64.h"
#include "base/text.h"
#include "browser/cdp/protocol/accessibility.h"
#include "browser/cdp/protocol/input.h"
#include "browser/cdp/protocol/page.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/page/snapshot.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"
#include "journey/verbs/keys.h"

namespace mvd::journey {

using base::Json;
namespace cdp = browser::cdp;

SurfaceOperations::Op<void> Page::mouse_event(std::string_view kind, double x, double y, std::uint32_t click_count) {
  MVD_CO_TRY(co_await call(mouse_event_params(kind, x, y, click_count)));
  co_return base::ok();
}

// Moves the pointer first, then sends one press and release pair per click, numbering them 1 to n.
// A count of 0 is treated as a single click. The first failed event ends the click and its error
// is returned.
SurfaceOperations::Op<void> Page::click_point(double x, double y, std::uint32_t count) {
  auto moved = co_await mouse_event("mouseMoved", x, y, 0);
  if (!moved) co_return moved;
  const std::uint32_t presses = count == 0 ? 1 : count;
  for (std::uint32_t i = 1; i <= presses; ++i) {
    auto pressed = co_await mouse_event("mousePressed", x, y, i);
    if (!pressed) co_return pressed;
    auto released = co_await mouse_event("mouseReleased", x, y, i);
    if (!released) co_return released;
  }
  co_return base::ok();
}

// Handles from another surface kind are refused. element_center scrolls the element into view and
// uses the center of its content quads, failing as "not visible" when there are none.
SurfaceOperations::Op<void> Page::click(const ElementHandle& element, std::uint32_t count) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  MVD_CO_TRY_LET(center, co_await element_center(page_element(element)));
  co_return co_await click_point(center.first, center.second, count);
}

SurfaceOperations::Op<void> Page::click_at(double x, double y) { co_return co_await click_point(x, y, 1); }

// Presses at the center of the source element, moves in kDragSteps steps, then releases at the
// center of the target element.
SurfaceOperations::Op<void> Page::drag(const ElementHandle& from, const ElementHandle& to) {
  if (auto refused = foreign_element(kind(), from)) co_return *refused;
  if (auto refused = foreign_element(kind(), to)) co_return *refused;
  MVD_CO_TRY_LET(start, co_await element_center(page_element(from)));
  MVD_CO_TRY_LET(end, co_await element_center(page_element(to)));
  const auto [x1, y1] = start;
  const auto [x2, y2] = end;
  auto step = co_await mouse_event("mouseMoved", x1, y1, 0);
  if (!step) co_return step;
  step = co_await mouse_event("mousePressed", x1, y1, 1);
  if (!step) co_return step;
  for (int i = 1; i <= kDragSteps; ++i) {
    // Step i of n lands at start + (end - start)·i/n. The final step uses the exact end point, so
    // the release coordinates and the last move always agree.
    const double x = i == kDragSteps ? x2 : x1 + (x2 - x1) * i / kDragSteps;
    const double y = i == kDragSteps ? y2 : y1 + (y2 - y1) * i / kDragSteps;
    step = co_await mouse_event("mouseMoved", x, y, 0);
    if (!step) co_return step;
  }
  co_return co_await mouse_event("mouseReleased", x2, y2, 1);
}

// The page script answers "done" when it has set the value itself, or "type" when input must be
// inserted. Any other answer means the element is not editable. After inserting, a change event is
// dispatched.
SurfaceOperations::Op<void> Page::fill(const ElementHandle& element, std::string text) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  const auto object_id = page_element(element).object_id;
  std::vector<Json> arguments;
  arguments.emplace_back(text);
  MVD_CO_TRY_LET(prepared, co_await call_function(object_id, kPrepareFillFunction, std::move(arguments)));
  const auto& answer = prepared;
  if (answer == Json("done")) co_return base::ok();
  if (answer != Json("type")) co_return StepError::error("the element is not editable");
  // An empty string is handled by running the clear script rather than by an insert.
  if (text.empty()) {
    MVD_CO_TRY(co_await call_function(object_id, kClearFunction, std::vector<Json>()));
    co_return base::ok();
  }
  cdp::input::InsertText typing{.text = std::move(text)};
  MVD_CO_TRY(co_await call(std::move(typing)));
  MVD_CO_TRY(co_await call_function(object_id, kChangeEventFunction, std::vector<Json>()));
  co_return base::ok();
}

SurfaceOperations::Op<void> Page::clear(const ElementHandle& element) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  MVD_CO_TRY_LET(cleared, co_await call_function(page_element(element).object_id, kClearFunction, std::vector<Json>()));
  // Only an answer of exactly true counts as cleared; false, null or anything else reads as not
  // editable.
  if (cleared != Json(true)) co_return StepError::error("the element is not editable");
  co_return base::ok();
}

SurfaceOperations::Op<void> Page::press(std::string combination) {
  auto combo = parse_key_combo(combination);
  // An unknown combination fails before any event is sent.
  if (!combo) co_return StepError::error(fmt::format("unknown key {}", base::quoted(combination)));
  auto [down, up] = key_event_params(*combo);
  // The release travels right behind the press: the browser delivers a page's input
  // events in the order they were sent, and one round trip is saved.
  auto pressing = send(down);
  auto releasing = send(up);
  auto sent = co_await reply(pressing);
  if (!sent) co_return std::move(sent).error();
  sent = co_await reply(releasing);
  if (!sent) co_return std::move(sent).error();
  co_return base::ok();
}

SurfaceOperations::Op<void> Page::type_text(std::string text) {
  cdp::input::InsertText typing{.text = std::move(text)};
  MVD_CO_TRY(co_await call(std::move(typing)));
  co_return base::ok();
}

// Without an element, the body's text is read. A result that is not a string, such as null,
// becomes an empty string.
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
  // Captures this, so the page must outlive the wait.
  ReadUrl read_url = [this] { return url(); };
  auto waiting = poll_for_url(*run_, std::move(read_url), std::move(pattern), deadline, kUrlWaitInterval);
  co_return co_await std::move(waiting);
}

SurfaceOperations::Op<std::string> Page::wait_for_window(std::string, base::MonoTime) {
  // Pages have no windows, so this always answers with the desktop-only error.
  co_return desktop_only_error("waitFor({ window })");
}

SurfaceOperations::Op<void> Page::settle() {
  // A moment for the input's effects to start a load, then until loading stops.
  co_await run_->time().sleep_for(kSettleSlice);
  // Each wait for a load is raced against the end of the run, so an ending run turns into an
  // aborted step instead of a hang.
  while (state_->loading()) {
    if (run_->is_over()) co_return StepError::aborted();
    auto woken = unless_run_ends(*run_, state_->wait_load());
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
  co_return base::ok();
}

SurfaceOperations::Op<Json> Page::snapshot() {
  // snapshot_reply_filter is applied to the full tree's reply before build_snapshot_tree shapes
  // its nodes.
  auto asking = send(cdp::accessibility::GetFullAXTree{}, snapshot_reply_filter);
  MVD_CO_TRY_LET(tree, co_await reply(asking));
  co_return build_snapshot_tree(tree.nodes);
}

SurfaceOperations::Op<Json> Page::describe(const ElementHandle& element, const Selector& selector) {
  if (auto refused = foreign_element(kind(), element)) co_return *refused;
  const auto object_id = page_element(element).object_id;
  // Both questions are asked at once; neither depends on the other's answer.
  auto describing = send(function_call_params(object_id, kDescribeFunction, {}));
  auto naming = send(cdp::accessibility::GetPartialAXTree{.object_id = object_id, .fetch_relatives = false});
  MVD_CO_TRY_LET(answer, co_await reply(describing));
  // A failed describe script fails the whole step, whereas a failed tree lookup below only leaves
  // the role and name empty.
  MVD_CO_TRY_LET(described, script_value(std::move(answer)));
  auto partial = co_await reply(naming);
  // A failed look at the tree leaves the role and the name unknown.
  co_return describe_page_element(described, partial ? std::move(partial.value().nodes) : std::vector<Json>(), selector,
                                  element.visible);
}

SurfaceOperations::Op<std::string> Page::screenshot(ImageFormat format) {
  // PNG is the default and carries no quality; JPEG carries format.quality.
  cdp::page::CaptureScreenshot capture{.format = "png", .quality = std::nullopt};
  if (format.jpeg) capture = {.format = "jpeg", .quality = format.quality};
  MVD_CO_TRY_LET(shot, co_await call(std::move(capture)));
  // The result holds the decoded image bytes, not base64, and a malformed payload becomes a step
  // error.
  auto bytes = base::base64_decode_checked(shot.data);
  if (!bytes) co_return StepError::error("screenshot: " + bytes.error().message);
  co_return std::move(*bytes);
}

// Always yields a value: a failed address read gives "", and a failed title read gives null.
base::Awaitable<Json> Page::location() {
  auto href = co_await url();
  auto title = co_await evaluate("document.title");
  co_return Json{{"url", href ? href.value() : std::string()}, {"title", title ? title.value() : Json(nullptr)}};
}

}  // namespace mvd::journey
