/*
 * Carries out clicks and fills on elements held in the worker's registry. click_element prefers
 * the element's control patterns and otherwise falls back to physical_click, which takes the
 * element's centre, brings its window forward and sends a real click; OCR hits and multiple clicks
 * always go physical. fill_element sets the value directly when it can, and otherwise focuses the
 * element and replaces its text with select-all and typing. element_bounds and element_click_point
 * both start from the registry lookup, and the click point scrolls an offscreen element into view
 * before reading its bounds.
 */
#include "desktop/worker/element_actions.h"

#include "desktop/worker/app_windows.h"
#include "desktop/worker/element_search.h"
#include "desktop/worker/input_ops.h"

namespace mvd::desktop::worker {

namespace {

using namespace std::chrono_literals;
// How long a successful toggle call may take to show a changed state before a real click is tried
// instead.
constexpr auto kToggleWait = 500ms;
constexpr auto kTogglePoll = 50ms;

const Failure kGone = Failure::fail("the element is no longer there");

// A vanished element becomes kGone; any other platform fault becomes an error carrying the
// platform's text.
Failure failure_of(const pd::UiFault& fault) {
  return fault.kind == pd::UiFault::Kind::gone ? kGone : Failure::error(fault.text);
}

// The window is activated before the click so the click at the element's centre reaches it rather
// than a window lying over it; any step's failure is passed on unchanged.
Outcome<std::string> physical_click(Worker& worker, std::uint32_t id, std::uint32_t count) {
  auto point = element_click_point(worker, id);
  if (!point) return point.failure();
  auto window = lookup_window(worker, id);
  if (!window) return window.failure();
  if (auto activated = activate_window(worker, *window); !activated) return activated.failure();
  if (auto clicked = click_point(worker, point->x, point->y, count); !clicked) return clicked.failure();
  return std::string("physical");
}

// Whether a toggle showed its effect: the state changed, or it can be read now and could
// not before. A second read that fails proves nothing: the element may have vanished.
bool toggled(const pd::UiResult<std::int32_t>& before, const pd::UiResult<std::int32_t>& after) {
  if (!after) return false;
  return !before || before.value() != after.value();
}

}  // namespace

Outcome<std::string> click_element(Worker& worker, std::uint32_t id, std::uint32_t count) {
  // Double and further clicks have no pattern equivalent, so they always go through the mouse.
  if (count >= 2) return physical_click(worker, id, count);
  const auto* entry = worker.registry.find(id);
  if (!entry) return kUnknownElement;
  // An OCR hit has only bounds, no element that patterns could drive.
  if (std::holds_alternative<OcrEntry>(*entry)) return physical_click(worker, id, count);
  const auto element = std::get<UiEntry>(*entry).element;
  auto& ui = worker.desktop.ui();
  auto type = ui.control_type(element);
  const bool menu_item = type && *type == pd::kMenuItemType;
  // A menu item on screen with a real area is clicked physically; if the offscreen flag or the
  // bounds cannot be read, the patterns below are tried instead.
  if (auto offscreen = ui.offscreen(element); offscreen && !*offscreen) {
    auto bounds = element_bounds(worker, id);
    if (bounds && bounds->width > 0 && bounds->height > 0 && menu_item) return physical_click(worker, id, count);
  }
  // A failed toggle call falls back to a click; a successful one is polled until the state
  // changes, the element is gone or kToggleWait passes, and on timeout a real click follows.
  if (ui.has_pattern(element, pd::Pattern::toggle)) {
    auto before = ui.toggle_state(element);
    if (!ui.toggle(element)) return physical_click(worker, id, count);
    const auto deadline = worker.clock().now() + kToggleWait;
    for (;;) {
      auto after = ui.toggle_state(element);
      if (toggled(before, after)) return std::string("toggle");
      // Only a gone fault ends the wait early; other read failures keep polling until the
      // deadline.
      if (!after && after.fault().kind == pd::UiFault::Kind::gone) return kGone;
      if (worker.clock().now() >= deadline) return physical_click(worker, id, count);
      worker.clock().sleep(kTogglePoll);
    }
  }
  // Invoke, select and expand are tried in that order; a pattern whose call fails falls through to
  // the next, and the last one falls through to a real click.
  if (ui.has_pattern(element, pd::Pattern::invoke) && ui.invoke(element)) return std::string("invoke");
  if (ui.has_pattern(element, pd::Pattern::selection_item) && ui.select(element)) return std::string("select");
  if (!ui.has_pattern(element, pd::Pattern::expand_collapse)) return physical_click(worker, id, count);
  auto state = ui.expand_state(element);
  // A read state of 1 leads to collapse; any other value, or an unreadable state, leads to expand.
  auto done = state && *state == 1 ? ui.collapse(element) : ui.expand(element);
  if (done) return std::string("expand");
  return physical_click(worker, id, count);
}

Outcome<std::string> fill_element(Worker& worker, std::uint32_t id, const std::string& text) {
  const auto* entry = worker.registry.find(id);
  if (!entry) return kUnknownElement;
  if (std::holds_alternative<OcrEntry>(*entry))
    return Failure::error("text found by OCR cannot be filled; select the field itself");
  const auto [window, element] = std::get<UiEntry>(*entry);
  auto& ui = worker.desktop.ui();
  // A writable value pattern sets the text at once; a read-only flag, an unreadable flag or a
  // failed set falls through to the keyboard.
  if (ui.has_pattern(element, pd::Pattern::value)) {
    auto read_only = ui.read_only(element);
    if (read_only && !*read_only && ui.set_value(element, text)) return std::string("value");
  }
  auto focusable = ui.keyboard_focusable(element);
  // A gone element is reported as gone; any other failure to read focusability counts as not
  // editable.
  if (!focusable && focusable.fault().kind == pd::UiFault::Kind::gone) return kGone;
  if (!focusable || !*focusable) return Failure::error("the element is not editable");
  // Window first, then focus, then Control+a selects the existing text so typing replaces it; an
  // empty text deletes the selection instead.
  if (auto activated = activate_window(worker, window); !activated) return activated.failure();
  if (auto focused = ui.set_focus(element); !focused) return failure_of(focused.fault());
  if (auto selected = press_keys(worker, "Control+a"); !selected) return selected.failure();
  auto typed = text.empty() ? press_keys(worker, "Delete") : type_text(worker, text);
  if (!typed) return typed.failure();
  return std::string("keyboard");
}

Outcome<pd::Rect> element_bounds(Worker& worker, std::uint32_t id) {
  const auto* entry = worker.registry.find(id);
  if (!entry) return kUnknownElement;
  // OCR hits return the bounds stored when they were registered; UI elements are read fresh on
  // each call.
  if (const auto* hit = std::get_if<OcrEntry>(entry)) return hit->bounds;
  auto bounds = worker.desktop.ui().bounds(std::get<UiEntry>(*entry).element);
  if (!bounds) return failure_of(bounds.fault());
  return *bounds;
}

Outcome<pd::Point> element_click_point(Worker& worker, std::uint32_t id) {
  const auto* entry = worker.registry.find(id);
  if (!entry) return kUnknownElement;
  if (const auto* ui_entry = std::get_if<UiEntry>(entry)) {
    auto& ui = worker.desktop.ui();
    // Only an element reported offscreen that has the scroll-item pattern is scrolled; the
    // scroll's result is ignored, and the bounds read afterwards decide.
    auto offscreen = ui.offscreen(ui_entry->element);
    if (offscreen && *offscreen && ui.has_pattern(ui_entry->element, pd::Pattern::scroll_item))
      (void)ui.scroll_into_view(ui_entry->element);
  }
  auto bounds = element_bounds(worker, id);
  if (!bounds) return bounds.failure();
  if (bounds->width <= 0 || bounds->height <= 0)
    return Failure::fail("the element has no area on screen (hidden or scrolled away)");
  // The centre is computed in 64 bits and saturated; e.g. x 100 and width 51 give 125, since the
  // integer division rounds down.
  return pd::Point{pd::saturate(std::int64_t{bounds->x} + bounds->width / 2),
                   pd::saturate(std::int64_t{bounds->y} + bounds->height / 2)};
}

}  // namespace mvd::desktop::worker
