#pragma once
// Finding elements in the open app's windows: a role mapped to a control type,
// conditions on automation id and class name, names matched exactly first and then by
// containment, text matched in names and values, the first visible match winning, and
// the winner registered under an id for later requests.

#include <optional>
#include <string>
#include <vector>

#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

inline constexpr std::size_t kMaxElementsPerWindow = 2000;
inline constexpr std::size_t kMaxValueChars = 500;
inline constexpr int kNameDepth = 3;

// One element's properties in the shape of the Element record.
struct ElementData {
  std::string name;
  std::string automation_id;
  std::string element_class;
  std::optional<std::string> value;
  std::string role;
  Rect bounds;
  std::optional<std::string> checked;
  bool visible = false;
  bool enabled = true;
  bool focused = false;
  std::optional<bool> selected;
  std::optional<bool> expanded;
};

ElementData read_element(const pd::ElementProps& props);
// The first non-empty name in the element's content, depth first in tree order, at
// most four levels down.
std::optional<std::string> descendant_name(const pd::NameTree& tree, int depth = 0);
// The name of an unnamed element of a content-named role, from its content.
void name_from_content(Worker& worker, const pd::ElementRef& element, ElementData& data);

Outcome<std::optional<Element>> find_element(Worker& worker, const std::vector<pd::WindowInfo>& windows,
                                             const Query& query);
Element register_ocr_hit(Worker& worker, const std::string& text, const pd::Rect& bounds,
                         const pd::WindowInfo& window);
Outcome<pd::WindowHandle> lookup_window(Worker& worker, std::uint32_t id);

inline const Failure kUnknownElement = Failure::error("unknown element; find it again");

}  // namespace mvd::desktop::worker
