#pragma once
// The snapshot tree as readable text: one line per element with the role and name a
// { role, name } selector finds it by, and how many elements share them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/json.h"

namespace mvd::journey {

struct TargetKeyHash {
  std::size_t operator()(const std::pair<std::string, std::string>& key) const {
    return std::hash<std::string>{}(key.first) * 31 + std::hash<std::string>{}(key.second);
  }
};
using TargetCounts = std::unordered_map<std::pair<std::string, std::string>, std::uint64_t, TargetKeyHash>;

std::string render_snapshot(const base::Json& root);
void count_snapshot_targets(const base::Json& node, TargetCounts& counts);
std::optional<std::pair<std::string, std::string>> snapshot_target_key(const base::Json& node);
void render_snapshot_node(const base::Json& node, std::size_t depth, const TargetCounts& counts, std::string& out,
                          std::uint64_t& left_out);
// The first 160 characters (with "…" when cut) as a JSON string literal.
std::string quote_snapshot_text(std::string_view text);

// Output of the text view is bounded near this many bytes; past it nodes are only counted.
inline constexpr std::size_t kSnapshotTextLimit = 49152;

}  // namespace mvd::journey
