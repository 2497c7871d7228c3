#pragma once
// The page's accessibility snapshot: the browser's full accessibility tree turned into
// the small JSON tree that evidence, the snapshot verb and exploration show; and the
// description of one found element.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "journey/model/selector.h"

namespace mvd::journey {

inline constexpr std::uint32_t kSnapshotNodeBudget = 5000;
inline constexpr std::uint32_t kSnapshotMaxDepth = 200;

using AxNodeIndex = std::unordered_map<std::string, const base::Json*>;

// A later node with the same "nodeId" replaces an earlier one; nodes without a string id
// stay out. The index points into `nodes`, which must outlive it.
AxNodeIndex index_nodes_by_id(const std::vector<base::Json>& nodes);

// The converted nodes that stand for one browser node: none, itself, or its children in
// its place. `budget` is shared by the whole build.
std::vector<base::Json> convert_ax_node(const base::Json& node, const AxNodeIndex& index, std::uint32_t& budget,
                                       std::uint32_t depth);

// Reads the answer of the full accessibility tree for a snapshot: drops, while the tree
// is read, what the snapshot never looks at, so that it is never built: the sources of
// every name (most of a name's bytes) and the inline text boxes below other nodes (one
// below every text, each with a name of its own).
bool snapshot_reply_filter(int depth, base::Json::parse_event_t event, base::Json& parsed);

// The snapshot tree of the nodes of the full accessibility tree.
base::Json build_snapshot_tree(const std::vector<base::Json>& nodes);

// The description of a found page element from the describe function's result and the
// nodes of the element's partial accessibility tree (none when that command failed).
base::Json describe_page_element(const base::Json& described, const std::vector<base::Json>& partial_nodes,
                                 const Selector& selector, bool visible);

}  // namespace mvd::journey
