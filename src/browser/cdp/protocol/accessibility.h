#pragma once
// The Accessibility domain: the page's accessibility tree, whole, under a node by role,
// or around one element. Nodes are kept as the browser gives them.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::accessibility {

struct Enable {
  static constexpr std::string_view method = "Accessibility.enable";
};

struct Tree {
  std::vector<base::Json> nodes;
  static constexpr auto record() { return base::record("Tree", loose("nodes", &Tree::nodes)); }
};

struct GetFullAXTree {
  static constexpr std::string_view method = "Accessibility.getFullAXTree";
  using Reply = Tree;
};

// The node is named by the id the document's DOM agent gave it, not by its backend id:
// a query sent while the page navigates is held by the browser and delivered to the next
// document's agent, where a backend id still names the node of the old, detached document
// (and querying under it crashes the renderer), but an agent's own node id names nothing.
struct QueryAXTree {
  static constexpr std::string_view method = "Accessibility.queryAXTree";
  base::Json node_id;  // the node under which to look, as the document gave it
  std::string role;
  using Reply = Tree;
  static constexpr auto record() {
    using base::field;
    return base::record("QueryAXTree", field("nodeId", &QueryAXTree::node_id), field("role", &QueryAXTree::role));
  }
};

struct GetPartialAXTree {
  static constexpr std::string_view method = "Accessibility.getPartialAXTree";
  std::string object_id;
  bool fetch_relatives = false;
  using Reply = Tree;
  static constexpr auto record() {
    using base::field;
    return base::record("GetPartialAXTree", field("objectId", &GetPartialAXTree::object_id),
                        field("fetchRelatives", &GetPartialAXTree::fetch_relatives));
  }
};

}  // namespace mvd::browser::cdp::accessibility
