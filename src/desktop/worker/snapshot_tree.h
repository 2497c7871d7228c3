#pragma once
// The open app as one tree of nodes for evidence: an application node, a node per
// window, and below each window its control view without anonymous layout containers
// and unnamed texts, cut to a budget of 3000 nodes and 60 levels.

#include <string>
#include <vector>

#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

inline constexpr std::size_t kSnapshotBudget = 3000;
inline constexpr int kSnapshotDepth = 60;

Node snapshot_tree(Worker& worker, const std::vector<pd::WindowInfo>& windows, const std::string& app_name);
std::vector<Node> walk_tree(Worker& worker, const pd::ElementTree& element, std::size_t& budget, int depth);

}  // namespace mvd::desktop::worker
