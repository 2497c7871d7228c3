#pragma once
// Accessibility, in the worker's words: opaque element references, a search of a
// window's subtree with conditions, a whole subtree read at once, and live reads and
// actions on one element. Control types and pattern ids are UI Automation's numbers,
// which each backend translates.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/desktop/geometry.h"
#include "platform/desktop/windows.h"

namespace mvd::platform::desktop {

// Held by the worker; dropping the last copy releases the backend's element.
using ElementRef = std::shared_ptr<const void>;

// The element is no longer there, or some other failure with its platform text.
struct UiFault {
  enum class Kind { gone, other };
  Kind kind = Kind::other;
  std::string text;
  static UiFault gone(std::string text = "the element is not available") { return {Kind::gone, std::move(text)}; }
  static UiFault other(std::string text) { return {Kind::other, std::move(text)}; }
};

template <class T>
using UiResult = base::Result<T, UiFault>;

enum class Pattern : std::int32_t {
  invoke = 10000,
  selection_item = 10010,
  value = 10002,
  expand_collapse = 10005,
  toggle = 10015,
  scroll_item = 10017,
};

inline constexpr std::int32_t kMenuItemType = 50011;

// The properties read together with an element (the cached read). Every field is
// absent when it could not be read, independently of the others.
struct ElementProps {
  std::optional<std::int32_t> control_type;
  std::optional<std::string> name;
  std::optional<std::string> automation_id;
  std::optional<std::string> class_name;
  std::optional<bool> offscreen;
  std::optional<bool> enabled;
  std::optional<bool> has_focus;
  std::optional<Rect> bounds;
  std::optional<bool> is_password;
  bool has_value_pattern = false;
  std::optional<std::string> value;
  bool has_toggle_pattern = false;
  std::optional<std::int32_t> toggle_state;
  bool has_selection_pattern = false;
  std::optional<bool> selected;
  bool has_expand_pattern = false;
  std::optional<std::int32_t> expand_state;
};

struct FoundElement {
  ElementRef ref;
  ElementProps props;
};

// A subtree read at once: the control view below an element.
struct ElementTree {
  ElementRef ref;
  ElementProps props;
  std::vector<ElementTree> children;
};

// The names below an element in the raw view (layout elements included), for naming
// an element from its content.
struct NameTree {
  std::optional<std::string> name;
  std::vector<NameTree> children;
};

// Conditions of a search; all that are set must hold (exact, case-sensitive).
struct Condition {
  std::optional<std::int32_t> control_type;
  std::optional<std::string> automation_id;
  std::optional<std::string> class_name;
  // When set, an element whose name it refuses cannot be wanted: a backend may skip it
  // before reading its other properties (each a round trip to the application). Backends
  // that read everything at once may ignore it; the caller filters by name again.
  std::function<bool(std::string_view name)> name_may_match;
};

class UiTree {
 public:
  virtual ~UiTree() = default;
  // Sets the accessibility connection up; the error text says why it cannot be.
  virtual base::Result<void> start() = 0;
  virtual UiResult<ElementRef> window_element(WindowHandle window) = 0;
  // The element itself and its descendants in the control view that meet the
  // condition, in tree order, at most `limit` of them.
  virtual UiResult<std::vector<FoundElement>> find_all(const ElementRef& root, const Condition& condition,
                                                       std::size_t limit) = 0;
  virtual UiResult<ElementTree> subtree(const ElementRef& root) = 0;
  // The raw-view names below the element, at most `depth` levels.
  virtual UiResult<NameTree> descendant_names(const ElementRef& element, int depth) = 0;
  virtual UiResult<std::size_t> count_descendants(const ElementRef& root) = 0;

  // Live reads and actions.
  virtual UiResult<std::int32_t> control_type(const ElementRef& e) = 0;
  virtual UiResult<bool> offscreen(const ElementRef& e) = 0;
  virtual UiResult<Rect> bounds(const ElementRef& e) = 0;
  virtual UiResult<bool> keyboard_focusable(const ElementRef& e) = 0;
  virtual UiResult<void> set_focus(const ElementRef& e) = 0;
  // Whether the element offers the pattern now.
  virtual bool has_pattern(const ElementRef& e, Pattern pattern) = 0;
  virtual UiResult<std::int32_t> toggle_state(const ElementRef& e) = 0;
  virtual UiResult<void> toggle(const ElementRef& e) = 0;
  virtual UiResult<void> invoke(const ElementRef& e) = 0;
  virtual UiResult<void> select(const ElementRef& e) = 0;
  virtual UiResult<std::int32_t> expand_state(const ElementRef& e) = 0;
  virtual UiResult<void> expand(const ElementRef& e) = 0;
  virtual UiResult<void> collapse(const ElementRef& e) = 0;
  virtual UiResult<bool> read_only(const ElementRef& e) = 0;
  virtual UiResult<void> set_value(const ElementRef& e, const std::string& text) = 0;
  virtual UiResult<void> scroll_into_view(const ElementRef& e) = 0;
};

}  // namespace mvd::platform::desktop
