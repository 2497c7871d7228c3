/*
 * Answers the worker's questions about on-screen elements through libatspi. window_element matches
 * a window to a frame of the application with the same process; searches, trees and per-element
 * calls then walk children from an ElementRef, and each ElementRef made here owns one GObject
 * reference. Each call on an element starts with live_role, which runs fresh so that announcements
 * heard since the last read make libatspi forget every application that changed. It then rereads
 * the role, so a departed element fails as gone. connect must run first: it starts libatspi,
 * registers the change listener and turns caching on only when that listener works.
 */
#include "platform/linux/desktop/atspi_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/desktop/control_types.h"
#include "platform/linux/desktop/atspi_fault.h"
#include "platform/linux/desktop/atspi_handles.h"
#include "platform/linux/desktop/atspi_roles.h"

namespace mvd::platform::linux_desktop {

using desktop::ElementRef;
using desktop::UiFault;
using desktop::UiResult;

namespace {

// A search stops after this many elements, so that a huge list cannot stall the worker.
constexpr std::size_t kMaxVisited = 20000;
// A window whose element would need more than this many elements counted is ready anyway.
constexpr std::size_t kCountLimit = 1000;

// Names are tried in the order listed, not in the element's order. expand and collapse both look
// up kExpandActions, so both perform the same action whichever state the element is in.
constexpr std::array<std::string_view, 5> kInvokeActions{"click", "activate", "press", "jump", "invoke"};
constexpr std::array<std::string_view, 6> kExpandActions{"expand or contract", "expand or collapse", "toggle",
                                                         "press", "activate", "click"};

// Borrows the pointer inside the ElementRef without taking a reference; it is valid only while e
// holds its own.
AtspiAccessible* acc(const ElementRef& e) { return static_cast<AtspiAccessible*>(const_cast<void*>(e.get())); }

// Takes over one reference of `a`.
ElementRef own(AtspiAccessible* a) {
  // The caller must hand over a reference it owns, since the deleter releases one.
  return ElementRef(static_cast<const void*>(a), [](const void* p) { g_object_unref(const_cast<void*>(p)); });
}

class Error : public GErrorHolder {
 public:
  // With no message, a generic text goes through the same classification.
  UiFault fault() const { return atspi_fault(message() ? message() : "the accessibility call failed"); }
};

struct States {
  std::uint64_t bits = 0;
  bool has(AtspiStateType s) const { return has_state(bits, s); }
};

UiResult<States> states_of(AtspiAccessible* a) {
  // The state set is read without an error out-parameter; a defunct element says so.
  const auto bits = accessible_states(a);
  // An unreadable state set and a defunct element both count as gone, as for any element that
  // vanished.
  if (!bits || has_state(*bits, ATSPI_STATE_DEFUNCT)) return UiFault::gone();
  return States{*bits};
}

UiResult<AtspiRole> role_of(AtspiAccessible* a) {
  Error error;
  const auto role = atspi_accessible_get_role(a, error.out());
  if (error) return error.fault();
  return role;
}

std::optional<std::string> name_of(AtspiAccessible* a) {
  Error error;
  auto name = gtext(atspi_accessible_get_name(a, error.out()));
  // An empty name is kept as an empty string, whereas accessible_id_of below treats an empty id as
  // none.
  if (error || !name) return std::nullopt;
  return std::string(name.get());
}

std::optional<std::string> accessible_id_of(AtspiAccessible* a) {
  Error error;
  auto id = gtext(atspi_accessible_get_accessible_id(a, error.out()));
  if (error || !id || !*id) return std::nullopt;
  return std::string(id.get());
}

std::optional<desktop::Rect> extents_of(AtspiAccessible* a) {
  auto component = gobject(atspi_accessible_get_component_iface(a));
  if (!component) return std::nullopt;
  Error error;
  // Screen coordinates; the rectangle libatspi returns is freed by the GPtr.
  auto rect = GPtr<AtspiRect>(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()), g_free);
  if (error || !rect) return std::nullopt;
  return desktop::Rect{rect->x, rect->y, rect->width, rect->height};
}

std::vector<std::string> actions_of(AtspiAccessible* a) {
  std::vector<std::string> out;
  auto action = gobject(atspi_accessible_get_action_iface(a));
  if (!action) return out;
  Error error;
  const int n = atspi_action_get_n_actions(action.get(), error.out());
  // The loop ends at the first error. A null action name is kept as an empty string, so each index
  // still matches its action number in libatspi.
  for (int i = 0; i < n && !error; ++i) {
    auto name = gtext(atspi_action_get_action_name(action.get(), i, error.out()));
    out.emplace_back(name ? name.get() : "");
  }
  return out;
}

// The first action whose name is among `wanted`, in the order of `wanted`.
template <std::size_t N>
std::optional<int> action_index(AtspiAccessible* a, const std::array<std::string_view, N>& wanted) {
  // Example: an element offering "activate" at 0 and "click" at 1 answers 1 for kInvokeActions,
  // since "click" comes first there.
  const auto names = actions_of(a);
  for (auto w : wanted)
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == w) return static_cast<int>(i);
  return std::nullopt;
}

UiResult<void> do_action(AtspiAccessible* a, std::optional<int> index, const char* what) {
  // With no matching action this fails before the action interface is asked for; a libatspi error
  // is preferred to the generic message.
  if (!index) return UiFault::other(fmt::format("the element offers no {} action", what));
  auto action = gobject(atspi_accessible_get_action_iface(a));
  Error error;
  if (!action || !atspi_action_do_action(action.get(), *index, error.out()))
    return error ? error.fault() : UiFault::other(fmt::format("the {} action failed", what));
  return base::ok();
}

bool is_toggle_role(AtspiRole r) {
  return r == ATSPI_ROLE_CHECK_BOX || r == ATSPI_ROLE_TOGGLE_BUTTON || r == ATSPI_ROLE_CHECK_MENU_ITEM;
}
bool is_selectable_role(AtspiRole r) {
  return r == ATSPI_ROLE_LIST_ITEM || r == ATSPI_ROLE_PAGE_TAB || r == ATSPI_ROLE_TREE_ITEM ||
         r == ATSPI_ROLE_TABLE_CELL || r == ATSPI_ROLE_RADIO_BUTTON || r == ATSPI_ROLE_RADIO_MENU_ITEM;
}
// Roles that UI Automation gives no Invoke pattern, whatever actions the toolkit offers.
bool refuses_invoke(AtspiRole r) {
  return r == ATSPI_ROLE_ENTRY || r == ATSPI_ROLE_PASSWORD_TEXT || r == ATSPI_ROLE_TEXT || r == ATSPI_ROLE_COMBO_BOX ||
         r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW || r == ATSPI_ROLE_DIALOG || r == ATSPI_ROLE_LABEL;
}
bool has_value(AtspiAccessible* a, AtspiRole r) {
  // Entry and password roles count as having a value whatever interfaces they expose; other roles
  // need editable text or a numeric value interface.
  if (r == ATSPI_ROLE_ENTRY || r == ATSPI_ROLE_PASSWORD_TEXT) return true;
  auto editable = gobject(atspi_accessible_get_editable_text_iface(a));
  if (editable) return true;
  auto value = gobject(atspi_accessible_get_value_iface(a));
  return value != nullptr;
}

std::optional<std::string> value_of(AtspiAccessible* a) {
  if (auto text = gobject(atspi_accessible_get_text_iface(a))) {
    Error error;
    // Reads the whole text, offsets 0 to -1; if it cannot be read, the numeric value interface is
    // tried next.
    auto got = gtext(atspi_text_get_text(text.get(), 0, -1, error.out()));
    if (!error && got) return std::string(got.get());
  }
  if (auto value = gobject(atspi_accessible_get_value_iface(a))) {
    Error error;
    const double v = atspi_value_get_current_value(value.get(), error.out());
    // NaN and infinities give no value; a finite number is written in fmt's shortest form.
    if (!error && std::isfinite(v)) return fmt::format("{}", v);
  }
  return std::nullopt;
}

bool parent_selects(AtspiAccessible* a) {
  Error error;
  auto parent = gobject(atspi_accessible_get_parent(a, error.out()));
  // A read error or a missing parent means no selection container.
  if (error || !parent) return false;
  return gobject(atspi_accessible_get_selection_iface(parent.get())) != nullptr;
}

desktop::ElementProps props_of(AtspiAccessible* a, AtspiRole role) {
  desktop::ElementProps p;
  if (auto type = control_type_of_role(role)) p.control_type = *type;
  p.name = name_of(a);
  p.automation_id = accessible_id_of(a);
  p.class_name = accessible_class(a);
  p.bounds = extents_of(a);
  p.is_password = role == ATSPI_ROLE_PASSWORD_TEXT;
  // If the states cannot be read, the state-dependent properties keep their defaults and the
  // element still gets its other properties.
  if (auto states = states_of(a)) {
    p.offscreen = !(states->has(ATSPI_STATE_SHOWING) && states->has(ATSPI_STATE_VISIBLE));
    p.enabled = states->has(ATSPI_STATE_ENABLED) || states->has(ATSPI_STATE_SENSITIVE);
    p.has_focus = states->has(ATSPI_STATE_FOCUSED);
    if (is_toggle_role(role)) {
      p.has_toggle_pattern = true;
      // Indeterminate wins over checked: 2, then 1 for checked, else 0.
      p.toggle_state = states->has(ATSPI_STATE_INDETERMINATE) ? 2 : states->has(ATSPI_STATE_CHECKED) ? 1 : 0;
    }
    // Radio buttons count as selectable without a selecting parent; other selectable roles need a
    // parent with the Selection interface. Either SELECTED or CHECKED counts as selected.
    if (is_selectable_role(role) && (role == ATSPI_ROLE_RADIO_BUTTON || parent_selects(a))) {
      p.has_selection_pattern = true;
      p.selected = states->has(ATSPI_STATE_SELECTED) || states->has(ATSPI_STATE_CHECKED);
    }
    // Combo boxes always offer expand and collapse, even without the EXPANDABLE state.
    if (states->has(ATSPI_STATE_EXPANDABLE) || role == ATSPI_ROLE_COMBO_BOX) {
      p.has_expand_pattern = true;
      p.expand_state = states->has(ATSPI_STATE_EXPANDED) ? 1 : 0;
    }
  }
  if (has_value(a, role)) {
    p.has_value_pattern = true;
    // A password field's text is never read.
    if (role != ATSPI_ROLE_PASSWORD_TEXT) p.value = value_of(a);
  }
  return p;
}

std::vector<GPtr<AtspiAccessible>> children_of(AtspiAccessible* a) {
  std::vector<GPtr<AtspiAccessible>> out;
  Error error;
  const int n = atspi_accessible_get_child_count(a, error.out());
  // Reading stops at the first error and returns the children got so far; null children are
  // skipped.
  for (int i = 0; i < n && !error; ++i) {
    auto child = gobject(atspi_accessible_get_child_at_index(a, i, error.out()));
    if (!error && child) out.push_back(std::move(child));
  }
  return out;
}

// libatspi keeps what it has read of each application (children, roles, names, states) and
// hears of changes only through event listeners, whose events the worker lets through
// before each read (it runs no main loop of its own). An application that announced any
// change since the last read is forgotten whole, so every read is as fresh as the
// application's own announcements while an unchanged application is not read again.
// Without listeners (a registry that refuses them) nothing is kept and every read asks
// the application.
struct ChangedApps {
  // References are taken in note_change and released in fresh.
  std::vector<AtspiApplication*> apps;  // each holds a reference
  // Whether the change listener registered every event type; caching is turned on only when this
  // is true.
  bool listening = false;
  // Counts the announcements; what was found before one may have changed since.
  std::uint64_t generation = 0;
};

ChangedApps& changed_apps() {
  // A function-local static: one record per process, shared by every AtspiTree.
  static ChangedApps changed;
  return changed;
}

void note_change(AtspiEvent* event, void*) {
  // Counted for every announcement, even one without a source, so any kept frame is searched for
  // again afterwards.
  ++changed_apps().generation;
  auto* source = event ? event->source : nullptr;
  if (source) {
    AtspiApplication* app = ATSPI_OBJECT(source)->app;
    auto& apps = changed_apps().apps;
    // Each application is held once, however many events it sends before the next fresh.
    if (app && std::find(apps.begin(), apps.end(), app) == apps.end()) apps.push_back(static_cast<AtspiApplication*>(g_object_ref(app)));
  }
  if (event) g_boxed_free(atspi_event_get_type(), event);
}

constexpr const char* kChangeEvents[] = {"object:children-changed", "object:property-change", "object:state-changed"};

void listen_for_changes() {
  // Kept to the end of the process: letting it go at exit would hand the announcements
  // that arrive meanwhile to state already destroyed.
  static EventListener* listener = nullptr;
  // A working listener is kept; a failed one is deleted, and registration is tried again on the
  // next call.
  if (listener && listener->listening()) return;
  delete listener;
  listener = new EventListener(note_change, nullptr, kChangeEvents);
  changed_apps().listening = listener->listening();
}

// Every element libatspi knows of the application is read again, not only those its kept
// children reach.
void forget(AtspiApplication* app) {
  if (app->hash) {
    GHashTableIter it;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&it, app->hash);
    while (g_hash_table_iter_next(&it, &key, &value))
      if (value) forget_reads(static_cast<AtspiAccessible*>(value));
  }
  // The application's own element is not in its table.
  if (app->root) forget_reads(app->root);
}

void fresh() {
  // Announcements are taken first, so changes that arrived since the last call are forgotten
  // before this read rather than after it.
  take_announcements();
  auto& changed = changed_apps();
  for (auto* app : changed.apps) {
    forget(app);
    // Releases the reference note_change took.
    g_object_unref(app);
  }
  changed.apps.clear();
}

UiResult<AtspiRole> live_role(const ElementRef& e) {
  // An empty reference is gone without asking the bus. Otherwise the role is read through
  // libatspi's error, which turns a departed element into gone.
  if (!e) return UiFault::gone();
  fresh();
  return role_of(acc(e));
}

std::int64_t distance(const desktop::Rect& a, const desktop::Rect& b) {
  // Sums the four coordinate differences in 64 bits, so extreme int32 values cannot overflow:
  // {0,0,100,50} against {10,5,100,40} gives 10+5+0+10 = 25.
  return std::abs(std::int64_t{a.x} - b.x) + std::abs(std::int64_t{a.y} - b.y) +
         std::abs(std::int64_t{a.width} - b.width) + std::abs(std::int64_t{a.height} - b.height);
}

}  // namespace

base::Result<void> AtspiTree::connect() {
  // atspi_init runs once per process; later connects reuse its status.
  static int status = atspi_init();
  // 0: connected now, 1: connected before; anything else: no accessibility bus.
  if (status != 0 && status != 1)
    return base::fail("the accessibility bus (AT-SPI) does not answer; is at-spi-bus-launcher running?");
  auto desktop = gobject(atspi_get_desktop(0));
  Error error;
  if (!desktop) return base::fail("the accessibility registry gave no desktop");
  // The count is thrown away; the call only probes whether the registry answers.
  atspi_accessible_get_child_count(desktop.get(), error.out());
  if (error) return base::fail(std::string("the accessibility registry does not answer: ") + error.fault().text);
  listen_for_changes();
  // libatspi uses what it has read only while a main loop of its own runs or once a cache
  // mask is set, and the worker runs none. With the announcements heard, setting the mask
  // turns that on for every application; an application's announcement makes it forget
  // (`fresh`). The mask keeps the states with the rest: libatspi looks at an element's
  // states while it handles incoming messages, and a state it had to ask for there would
  // wait for itself.
  if (changed_apps().listening) atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_DEFAULT);
  return {};
}

UiResult<ElementRef> AtspiTree::window_element(desktop::WindowHandle window) {
  auto info = windows_.window_info(window);
  // A window the window list no longer knows is gone before the bus is asked.
  if (!info) return UiFault::gone("the window is not open");
  auto desktop = gobject(atspi_get_desktop(0));
  if (!desktop) return UiFault::other("accessibility: no desktop");
  fresh();
  // The frame found for the window stays its frame until an application announces a
  // change or the window is retitled, moved or taken over by another process; finding it
  // again asks every application on the bus for its process and frames.
  const auto& changed = changed_apps();
  auto kept = frames_.find(window);
  // A kept frame is used only while listening, with no announcement since it was found, and with
  // the same process, title and rectangle. Without a listener, every call searches again.
  if (kept != frames_.end() && changed.listening && kept->second.generation == changed.generation &&
      kept->second.process_id == info->process_id && kept->second.title == info->title &&
      kept->second.rect == info->rect)
    return kept->second.element;
  auto found = find_window_element(*info, desktop.get());
  if (!found) return found;
  // At kFramesKept entries the whole map is cleared rather than one entry evicted.
  if (frames_.size() >= kFramesKept) frames_.clear();
  frames_[window] = KeptFrame{*found, info->process_id, info->title, info->rect, changed.generation};
  return found;
}

UiResult<ElementRef> AtspiTree::find_window_element(const desktop::WindowInfo& info, AtspiAccessible* desktop) {
  GPtr<AtspiAccessible> best{nullptr, g_object_unref};
  std::int64_t best_score = std::numeric_limits<std::int64_t>::max();
  for (auto& app : children_of(desktop)) {
    Error error;
    const auto pid = atspi_accessible_get_process_id(app.get(), error.out());
    // Applications of other processes, or whose process cannot be read, are skipped.
    if (error || pid != info.process_id) continue;
    for (auto& frame : children_of(app.get())) {
      const auto name = name_of(frame.get());
      const auto extents = extents_of(frame.get());
      // A frame with the window's title wins; among those, the one placed like it.
      std::int64_t score = name && *name == info.title ? 0 : std::int64_t{1} << 40;
      // Distances between int32 rectangles stay below 2^34, so any frame with the window's title
      // beats every frame without it. A titled frame 25 pixels off scores 25, an untitled one in
      // place scores 2^40, and a titled frame without extents scores 2^32.
      score += extents ? distance(*extents, info.rect) : std::int64_t{1} << 32;
      // Strictly less, so among equal scores the first frame read is kept.
      if (score < best_score) {
        best_score = score;
        best = std::move(frame);
      }
    }
  }
  if (!best) return UiFault::other("accessibility: the window's application is not on the accessibility bus");
  // The GPtr gives up its reference to the ElementRef, which releases it later.
  return own(best.release());
}

UiResult<std::vector<desktop::FoundElement>> AtspiTree::find_all(const ElementRef& root,
                                                                 const desktop::Condition& condition,
                                                                 std::size_t limit) {
  auto root_role = live_role(root);
  if (!root_role) return root_role.error();
  std::vector<desktop::FoundElement> out;
  std::size_t visited = 0;
  std::function<void(AtspiAccessible*, AtspiRole)> visit = [&](AtspiAccessible* a, AtspiRole role) {
    // Walks depth-first in pre-order, so the root itself may match. Collection stops at limit
    // matches; past kMaxVisited elements the walk stops and returns what it has, not an error.
    if (out.size() >= limit || ++visited > kMaxVisited) return;
    const auto type = control_type_of_role(role);
    // Elements outside the control view never match, but their children are still searched.
    bool match = type.has_value();
    if (match && condition.control_type) match = *type == *condition.control_type;
    // Each condition is checked only when set. An element without an id or class never equals a
    // set one, and a nameless element is offered an empty name.
    if (match && condition.automation_id) match = accessible_id_of(a) == condition.automation_id;
    if (match && condition.class_name) match = accessible_class(a) == condition.class_name;
    if (match && condition.name_may_match) match = condition.name_may_match(name_of(a).value_or(""));
    if (match) {
      // An extra reference for own, since the child's GPtr or the caller's root still releases its
      // own.
      g_object_ref(a);
      out.push_back({own(a), props_of(a, role)});
    }
    for (auto& child : children_of(a)) {
      auto child_role = role_of(child.get());
      // A child whose role cannot be read is skipped along with everything below it.
      if (child_role) visit(child.get(), *child_role);
    }
  };
  visit(acc(root), *root_role);
  return out;
}

UiResult<desktop::ElementTree> AtspiTree::subtree(const ElementRef& root) {
  auto root_role = live_role(root);
  if (!root_role) return root_role.error();
  std::size_t visited = 0;
  // Elements outside the control view pass their children up to the nearest one inside.
  std::function<void(AtspiAccessible*, std::vector<desktop::ElementTree>&)> collect =
      [&](AtspiAccessible* a, std::vector<desktop::ElementTree>& into) {
        for (auto& child : children_of(a)) {
          // Once over the limit, every further child at every level ends its loop at once, so the
          // walk winds down with a partial tree.
          if (++visited > kMaxVisited) return;
          auto role = role_of(child.get());
          if (!role) continue;
          if (!control_type_of_role(*role)) {
            collect(child.get(), into);
            continue;
          }
          desktop::ElementTree node;
          node.props = props_of(child.get(), *role);
          collect(child.get(), node.children);
          // Ownership moves to the node only after its subtree was read through the same pointer.
          node.ref = own(child.release());
          into.push_back(std::move(node));
        }
      };
  desktop::ElementTree tree;
  tree.ref = root;
  // The root is kept whatever its role; a root outside the control view simply gets no control
  // type.
  tree.props = props_of(acc(root), *root_role);
  collect(acc(root), tree.children);
  return tree;
}

UiResult<desktop::NameTree> AtspiTree::descendant_names(const ElementRef& element, int depth) {
  auto role = live_role(element);
  if (!role) return role.error();
  std::function<void(AtspiAccessible*, int, desktop::NameTree&)> fill = [&](AtspiAccessible* a, int left,
                                                                            desktop::NameTree& node) {
    // depth counts levels below the element: 0 gives its name alone, 1 adds its direct children.
    // Every child is included, in or out of the control view, with no visit limit.
    if (left <= 0) return;
    for (auto& child : children_of(a)) {
      desktop::NameTree sub;
      sub.name = name_of(child.get());
      fill(child.get(), left - 1, sub);
      node.children.push_back(std::move(sub));
    }
  };
  desktop::NameTree tree;
  tree.name = name_of(acc(element));
  fill(acc(element), depth, tree);
  return tree;
}

UiResult<std::size_t> AtspiTree::count_descendants(const ElementRef& root) {
  auto role = live_role(root);
  if (!role) return role.error();
  std::size_t count = 0;
  std::function<void(AtspiAccessible*)> walk = [&](AtspiAccessible* a) {
    for (auto& child : children_of(a)) {
      // Counts descendants in pre-order and stops at kCountLimit: a tree of 5000 elements answers
      // 1000.
      if (count >= kCountLimit) return;
      ++count;
      walk(child.get());
    }
  };
  walk(acc(root));
  return count;
}

UiResult<std::int32_t> AtspiTree::control_type(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto type = control_type_of_role(*role);
  // A role outside the control view is reported as the type named custom.
  return type ? *type : desktop::control_type_of("custom").value();
}

UiResult<bool> AtspiTree::offscreen(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto states = states_of(acc(e));
  if (!states) return states.error();
  // Offscreen unless both SHOWING and VISIBLE are set, as in props_of.
  return !(states->has(ATSPI_STATE_SHOWING) && states->has(ATSPI_STATE_VISIBLE));
}

UiResult<desktop::Rect> AtspiTree::bounds(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto extents = extents_of(acc(e));
  if (!extents) return UiFault::other("accessibility: the element has no extents");
  return *extents;
}

UiResult<bool> AtspiTree::keyboard_focusable(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto states = states_of(acc(e));
  if (!states) return states.error();
  return states->has(ATSPI_STATE_FOCUSABLE);
}

UiResult<void> AtspiTree::set_focus(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto component = gobject(atspi_accessible_get_component_iface(acc(e)));
  Error error;
  if (!component || !atspi_component_grab_focus(component.get(), error.out()))
    return error ? error.fault() : UiFault::other("accessibility: the element cannot take the focus");
  return base::ok();
}

bool AtspiTree::has_pattern(const ElementRef& e, desktop::Pattern pattern) {
  auto role = live_role(e);
  if (!role) return false;
  auto* a = acc(e);
  switch (pattern) {
    case desktop::Pattern::invoke:
      // Invoke is refused to toggle roles and to the roles refuses_invoke lists, even when they
      // offer a click action.
      return !refuses_invoke(*role) && !is_toggle_role(*role) && action_index(a, kInvokeActions).has_value();
    case desktop::Pattern::toggle:
      return is_toggle_role(*role);
    case desktop::Pattern::selection_item:
      return is_selectable_role(*role) && (*role == ATSPI_ROLE_RADIO_BUTTON || parent_selects(a));
    case desktop::Pattern::value:
      return has_value(a, *role);
    case desktop::Pattern::expand_collapse: {
      auto states = states_of(a);
      // If the states cannot be read, only a combo box answers yes.
      return *role == ATSPI_ROLE_COMBO_BOX || (states && states->has(ATSPI_STATE_EXPANDABLE));
    }
    case desktop::Pattern::scroll_item:
      return gobject(atspi_accessible_get_component_iface(a)) != nullptr;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

UiResult<std::int32_t> AtspiTree::toggle_state(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto states = states_of(acc(e));
  if (!states) return states.error();
  return states->has(ATSPI_STATE_INDETERMINATE) ? 2 : states->has(ATSPI_STATE_CHECKED) ? 1 : 0;
}

UiResult<void> AtspiTree::toggle(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  // Tried in this order, so a "toggle" action is preferred over a click.
  constexpr std::array<std::string_view, 4> kToggleActions{"toggle", "click", "activate", "press"};
  return do_action(acc(e), action_index(acc(e), kToggleActions), "toggle");
}

UiResult<void> AtspiTree::invoke(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  return do_action(acc(e), action_index(acc(e), kInvokeActions), "click");
}

UiResult<void> AtspiTree::select(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto* a = acc(e);
  // Radio items are selected by their click-like action; other items through the parent's
  // Selection interface at their own index.
  if (*role == ATSPI_ROLE_RADIO_BUTTON || *role == ATSPI_ROLE_RADIO_MENU_ITEM)
    return do_action(a, action_index(a, kInvokeActions), "select");
  Error error;
  auto parent = gobject(atspi_accessible_get_parent(a, error.out()));
  if (error || !parent) return error ? error.fault() : UiFault::gone();
  auto selection = gobject(atspi_accessible_get_selection_iface(parent.get()));
  const int index = atspi_accessible_get_index_in_parent(a, error.out());
  if (error) return error.fault();
  if (!selection || !atspi_selection_select_child(selection.get(), index, error.out()))
    return error ? error.fault() : UiFault::other("accessibility: the element cannot be selected");
  return base::ok();
}

UiResult<std::int32_t> AtspiTree::expand_state(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto states = states_of(acc(e));
  if (!states) return states.error();
  // Returns 3 when the element is neither expandable nor a combo box; otherwise 1 when expanded
  // and 0 when not.
  if (!states->has(ATSPI_STATE_EXPANDABLE) && *role != ATSPI_ROLE_COMBO_BOX) return 3;
  return states->has(ATSPI_STATE_EXPANDED) ? 1 : 0;
}

UiResult<void> AtspiTree::expand(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  return do_action(acc(e), action_index(acc(e), kExpandActions), "expand");
}

UiResult<void> AtspiTree::collapse(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  return do_action(acc(e), action_index(acc(e), kExpandActions), "collapse");
}

UiResult<bool> AtspiTree::read_only(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto states = states_of(acc(e));
  if (!states) return states.error();
  if (states->has(ATSPI_STATE_READ_ONLY)) return true;
  // READ_ONLY decides first. Editable text is read only unless EDITABLE is set, and anything else
  // is read only when it has no numeric value, a plain label for instance.
  if (gobject(atspi_accessible_get_editable_text_iface(acc(e)))) return !states->has(ATSPI_STATE_EDITABLE);
  return gobject(atspi_accessible_get_value_iface(acc(e))) == nullptr;
}

UiResult<void> AtspiTree::set_value(const ElementRef& e, const std::string& text) {
  auto role = live_role(e);
  if (!role) return role.error();
  Error error;
  // Editable text is tried first, and its whole contents are replaced.
  if (auto editable = gobject(atspi_accessible_get_editable_text_iface(acc(e)))) {
    if (!atspi_editable_text_set_text_contents(editable.get(), text.c_str(), error.out()))
      return error ? error.fault() : UiFault::other("accessibility: the text was refused");
    return base::ok();
  }
  if (auto value = gobject(atspi_accessible_get_value_iface(acc(e)))) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must parse as a number: "12.5" is set, while "12abc" and an empty text are
    // refused.
    if (text.empty() || *end != '\0') return UiFault::other("accessibility: the element takes a number");
    if (!atspi_value_set_current_value(value.get(), v, error.out()))
      return error ? error.fault() : UiFault::other("accessibility: the value was refused");
    return base::ok();
  }
  return UiFault::other("accessibility: the element's value cannot be set");
}

UiResult<void> AtspiTree::scroll_into_view(const ElementRef& e) {
  auto role = live_role(e);
  if (!role) return role.error();
  auto component = gobject(atspi_accessible_get_component_iface(acc(e)));
  Error error;
  if (!component || !atspi_component_scroll_to(component.get(), ATSPI_SCROLL_ANYWHERE, error.out()))
    return error ? error.fault() : UiFault::other("accessibility: the element cannot be scrolled to");
  return base::ok();
}

}  // namespace mvd::platform::linux_desktop
