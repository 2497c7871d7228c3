#pragma once
// The DOM domain: the document's root, remote objects for nodes, and where an element is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "browser/cdp/protocol/command.h"
#include "browser/cdp/protocol/runtime.h"

namespace mvd::browser::cdp::dom {

struct Enable {
  static constexpr std::string_view method = "DOM.enable";
};

struct Node {
  base::Json node_id;  // null when absent
  static constexpr auto record() { return base::record("Node", loose("nodeId", &Node::node_id)); }
};

struct GetDocument {
  static constexpr std::string_view method = "DOM.getDocument";
  std::int32_t depth = 0;

  struct Reply {
    Node root;
    static constexpr auto record() { return base::record("GetDocumentReply", loose("root", &Reply::root)); }
  };

  static constexpr auto record() { return base::record("GetDocument", base::field("depth", &GetDocument::depth)); }
};

// The node is named as the accessibility tree names it, whatever that value is.
struct ResolveNode {
  static constexpr std::string_view method = "DOM.resolveNode";
  base::Json backend_node_id;

  struct Reply {
    runtime::RemoteObject object;
    static constexpr auto record() { return base::record("ResolveNodeReply", loose("object", &Reply::object)); }
  };

  static constexpr auto record() {
    return base::record("ResolveNode", base::field("backendNodeId", &ResolveNode::backend_node_id));
  }
};

struct ScrollIntoViewIfNeeded {
  static constexpr std::string_view method = "DOM.scrollIntoViewIfNeeded";
  std::string object_id;
  static constexpr auto record() {
    return base::record("ScrollIntoViewIfNeeded", base::field("objectId", &ScrollIntoViewIfNeeded::object_id));
  }
};

struct GetContentQuads {
  static constexpr std::string_view method = "DOM.getContentQuads";
  std::string object_id;

  struct Reply {
    std::vector<base::Json> quads;  // each meant to be 8 numbers, the corners' x and y
    static constexpr auto record() { return base::record("GetContentQuadsReply", loose("quads", &Reply::quads)); }
  };

  static constexpr auto record() {
    return base::record("GetContentQuads", base::field("objectId", &GetContentQuads::object_id));
  }
};

struct DocumentUpdated {
  static constexpr std::string_view method = "DOM.documentUpdated";
};

}  // namespace mvd::browser::cdp::dom
