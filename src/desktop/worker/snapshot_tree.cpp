/*
 * Builds the evidence tree of the open app. snapshot_tree fetches each window's element subtree
 * from the desktop UI and passes it to walk_tree. walk_tree reads each element's properties, names
 * it from its content where its role allows, and drops unnamed texts or splices anonymous layout
 * containers into their parent. One budget counter is passed by reference through every window's
 * walk, so later windows get only what earlier ones left; windows whose element or subtree cannot
 * be read are skipped.
 */
#include "desktop/worker/snapshot_tree.h"

#include "desktop/worker/element_search.h"

namespace mvd::desktop::worker {

namespace {
bool is_layout(const std::string& role) {
  return role == "pane" || role == "group" || role == "custom" || role == "unknown";
}
}  // namespace

std::vector<Node> walk_tree(Worker& worker, const pd::ElementTree& element, std::size_t& budget, int depth) {
  // Past the depth cap or with the budget spent, the element and all below it are left out.
  if (depth > kSnapshotDepth || budget == 0) return {};
  auto data = read_element(element.props);
  name_from_content(worker, element.ref, data);
  std::vector<Node> children;
  for (const auto& child : element.children) {
    // Children are walked and counted before their parent, so a deep branch can use the budget up
    // while its ancestors are still kept.
    auto nodes = walk_tree(worker, child, budget, depth + 1);
    for (auto& n : nodes) children.push_back(std::move(n));
  }
  // An anonymous layout container is not kept itself: its kept children take its place in the
  // parent, and it costs no budget. At depth 0 the window's own element is always kept.
  if (is_layout(data.role) && data.name.empty() && data.automation_id.empty() && depth > 0) return children;
  if (data.role == "text" && data.name.empty()) return {};
  // The children may have spent the budget; e.g. budget 1 and one kept child: the child takes it
  // to 0, and this node is still returned without a decrement.
  if (budget > 0) --budget;
  // A label that only repeats its parent's name is not kept.
  if (children.size() == 1 && children[0].role == "text" && children[0].name == data.name &&
      children[0].children.empty())
    children.clear();
  Node node;
  node.role = data.role;
  if (!data.name.empty()) node.name = data.name;
  node.value = data.value;
  if (!data.automation_id.empty()) node.automation_id = data.automation_id;
  node.checked = data.checked;
  if (!data.enabled) node.disabled = true;
  node.expanded = data.expanded;
  if (data.focused) node.focused = true;
  if (data.selected == std::optional<bool>(true)) node.selected = true;
  node.children = std::move(children);
  return {std::move(node)};
}

Node snapshot_tree(Worker& worker, const std::vector<pd::WindowInfo>& windows, const std::string& app_name) {
  std::size_t budget = kSnapshotBudget;
  Node root;
  root.role = "application";
  root.name = app_name;
  auto& ui = worker.desktop.ui();
  for (const auto& w : windows) {
    auto element = ui.window_element(w.handle);
    if (!element) continue;
    auto tree = ui.subtree(*element);
    if (!tree) continue;
    auto nodes = walk_tree(worker, *tree, budget, 0);
    // A window whose walk gave nothing (such as after the budget ran out) still gets a node, named
    // by its title when it has one.
    Node node = nodes.empty() ? Node{} : std::move(nodes.front());
    node.role = "window";
    if (!w.title.empty()) node.name = w.title;
    root.children.push_back(std::move(node));
  }
  return root;
}

}  // namespace mvd::desktop::worker
