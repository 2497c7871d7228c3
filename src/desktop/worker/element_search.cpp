/*
 * Reads element properties into ElementData and searches the given windows for one element that
 * matches a query. find_element turns the query's role, automation id and class into a platform
 * condition and collects up to kMaxElementsPerWindow matches per window. It fills blank names from
 * content, then narrows the matches by name and text in memory. The winner goes into the worker's
 * registry as a UiEntry whose id later calls resolve; register_ocr_hit puts OCR hits into the same
 * registry.
 */
#include "desktop/worker/element_search.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "desktop/worker/roles.h"
#include "platform/desktop/control_types.h"

namespace mvd::desktop::worker {

namespace {

// Advances by whole decoded characters rather than bytes, so the cut ends on a character boundary.
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) base::decode_utf8_at(text, pos);
  return text.substr(0, pos);
}

struct Candidate {
  ElementData data;
  pd::ElementRef element;
  // Points into the caller's windows vector, which must outlive the candidate.
  const pd::WindowInfo* window;
};

Element to_element(std::uint32_t id, const ElementData& d, const std::string& window) {
  return Element{id,       d.role,    d.name,   d.automation_id, d.element_class,
                 d.value,  d.visible, d.enabled, d.bounds,       window};
}

}  // namespace

ElementData read_element(const pd::ElementProps& p) {
  ElementData d;
  d.name = std::string(base::trim_white_space(p.name.value_or("")));
  d.automation_id = p.automation_id.value_or("");
  d.element_class = p.class_name.value_or("");
  // A value is kept only with a value pattern, no password flag set to true, and non-empty text,
  // and it is cut to kMaxValueChars characters.
  if (p.has_value_pattern && p.is_password != std::optional<bool>(true) && p.value && !p.value->empty())
    d.value = first_chars(*p.value, kMaxValueChars);
  d.role = p.control_type ? std::string(pd::role_of(*p.control_type)) : "unknown";
  if (p.bounds) d.bounds = Rect{p.bounds->x, p.bounds->y, p.bounds->width, p.bounds->height};
  // Toggle states 0, 1 and 2 become "false", "true" and "mixed"; other states leave checked empty.
  if (p.has_toggle_pattern && p.toggle_state) {
    switch (*p.toggle_state) {
      case 0: d.checked = "false"; break;
      case 1: d.checked = "true"; break;
      case 2: d.checked = "mixed"; break;
      default: break;
    }
  }
  // An unknown offscreen flag counts as not visible, as does zero width or height.
  d.visible = p.offscreen == std::optional<bool>(false) && d.bounds.width > 0 && d.bounds.height > 0;
  // An unknown enabled flag counts as enabled, and unknown focus counts as not focused.
  d.enabled = p.enabled.value_or(true);
  d.focused = p.has_focus.value_or(false);
  if (p.has_selection_pattern) d.selected = p.selected;
  // State 3 gives no expanded value; 0 gives false, and any other state gives true.
  if (p.has_expand_pattern && p.expand_state && *p.expand_state != 3) d.expanded = *p.expand_state != 0;
  return d;
}

std::optional<std::string> descendant_name(const pd::NameTree& tree, int depth) {
  // Depth 0 reads the element's children and depth 3 reads the fourth level; deeper calls stop.
  if (depth > kNameDepth) return std::nullopt;
  for (const auto& child : tree.children) {
    const auto raw = child.name.value_or("");
    const auto name = base::trim_white_space(raw);
    // A name of only white space counts as empty, and that child's own content is searched before
    // its later siblings.
    if (!name.empty()) return std::string(name);
    if (auto below = descendant_name(child, depth + 1)) return below;
  }
  return std::nullopt;
}

void name_from_content(Worker& worker, const pd::ElementRef& element, ElementData& data) {
  if (!data.name.empty() || !is_content_named(data.role)) return;
  // Fetches kNameDepth + 1 levels, as deep as descendant_name reads.
  auto names = worker.desktop.ui().descendant_names(element, kNameDepth + 1);
  if (!names) return;
  if (auto name = descendant_name(*names)) data.name = *name;
}

Outcome<std::optional<Element>> find_element(Worker& worker, const std::vector<pd::WindowInfo>& windows,
                                             const Query& query) {
  pd::Condition condition;
  if (query.role) {
    const auto role = normalise_role(*query.role);
    auto type = pd::control_type_of(role);
    // An unknown role is an error that lists the accepted roles, not an empty result.
    if (!type)
      return Failure::error(fmt::format("unknown role {}; desktop roles: {}", base::quoted(*query.role), role_list()));
    condition.control_type = *type;
  }
  condition.automation_id = query.automation_id;
  condition.class_name = query.class_name;
  if (query.name) {
    // Every name the filter below keeps contains the wanted one, ignoring case; an empty
    // name may still be taken from the element's content.
    condition.name_may_match = [wanted = base::to_lower(collapse_whitespace(*query.name))](std::string_view name) {
      const auto collapsed = collapse_whitespace(name);
      return collapsed.empty() || base::to_lower(collapsed).find(wanted) != std::string::npos;
    };
  }
  auto& ui = worker.desktop.ui();
  std::vector<Candidate> candidates;
  for (const auto& w : windows) {
    auto root = ui.window_element(w.handle);
    // A window with no root, or whose search fails, is skipped silently, so the result can be
    // empty.
    if (!root) continue;
    auto found = ui.find_all(*root, condition, kMaxElementsPerWindow);
    if (!found) continue;
    for (auto& f : *found) {
      auto data = read_element(f.props);
      name_from_content(worker, f.ref, data);
      candidates.push_back({std::move(data), std::move(f.ref), &w});
    }
  }
  // Exact matches after collapsing white space, case-sensitive, win; only when there are none are
  // case-insensitive containing names kept, including names filled from content.
  if (query.name) {
    const auto n = collapse_whitespace(*query.name);
    std::vector<Candidate> exact;
    for (auto& c : candidates)
      if (collapse_whitespace(c.data.name) == n) exact.push_back(c);
    if (exact.empty()) {
      const auto lower = base::to_lower(n);
      std::erase_if(candidates, [&](const Candidate& c) {
        return base::to_lower(collapse_whitespace(c.data.name)).find(lower) == std::string::npos;
      });
    } else {
      candidates = std::move(exact);
    }
  }
  // Text matches case-insensitively inside either the name or the kept value.
  if (query.text) {
    const auto t = base::to_lower(collapse_whitespace(*query.text));
    std::erase_if(candidates, [&](const Candidate& c) {
      const bool in_name = base::to_lower(collapse_whitespace(c.data.name)).find(t) != std::string::npos;
      const bool in_value =
          c.data.value && base::to_lower(collapse_whitespace(*c.data.value)).find(t) != std::string::npos;
      return !in_name && !in_value;
    });
  }
  if (candidates.empty()) return std::optional<Element>();
  // Candidates are in window order and then platform order; the first visible one wins, or else
  // the first of all.
  auto winner = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.data.visible; });
  if (winner == candidates.end()) winner = candidates.begin();
  // Only the winner is registered, and each call adds a new id, even for an element registered
  // before.
  const auto id = worker.registry.add(UiEntry{winner->window->handle, winner->element});
  return std::optional<Element>(to_element(id, winner->data, winner->window->title));
}

Element register_ocr_hit(Worker& worker, const std::string& text, const pd::Rect& bounds,
                         const pd::WindowInfo& window) {
  // An OCR hit is registered as a visible, enabled text element with no value, automation id or
  // class.
  const auto id = worker.registry.add(OcrEntry{window.handle, bounds});
  return Element{id,   "text", text, "", "", std::nullopt, true, true, Rect{bounds.x, bounds.y, bounds.width, bounds.height},
                 window.title};
}

Outcome<pd::WindowHandle> lookup_window(Worker& worker, std::uint32_t id) {
  const auto* entry = worker.registry.find(id);
  if (!entry) return kUnknownElement;
  // Both entry kinds carry their window, so either kind resolves.
  return std::visit([](const auto& e) { return e.window; }, *entry);
}

}  // namespace mvd::desktop::worker
