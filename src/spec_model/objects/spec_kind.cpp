/*
 * Maps each SpecKind to its document name and directory through a table indexed by the enum value.
 */
#include "spec_model/objects/spec_kind.h"

#include "base/text.h"

namespace mvd::spec {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view directory;
};

constexpr KindInfo kKinds[] = {
    {"Layer", "layers/"},
    {"Route", "routes/"},
    {"Secret", "secrets/"},
    {"Journey", "journeys/"},
    {"Usage", "usage/"},
    {"Workload", "workloads/"},
    {"RolloutPolicy", "policies/rollout/"},
    {"ApprovalPolicy", "policies/approval/"},
    {"Settings", "settings/"},
    {"Placement", "placements/"},
    {"Template", "templates/"},
    {"Targets", "targets/"},
    {"Pipeline", "pipelines/"},
    {"Attachment", "attachments/"},
};
// Only the count is checked; the rows must also follow enum order, or a kind would get another
// kind's name and directory.
static_assert(std::size(kKinds) == kAllSpecKinds.size());

}  // namespace

std::string_view spec_kind_name(SpecKind kind) { return kKinds[static_cast<int>(kind)].name; }

std::string_view spec_kind_directory(SpecKind kind) {
  return kKinds[static_cast<int>(kind)].directory;
}

base::Result<SpecKind> spec_kind_from_str(std::string_view text) {
  // A linear, case-sensitive exact match: "Layer" is found, "layer" is unknown.
  for (auto kind : kAllSpecKinds)
    if (spec_kind_name(kind) == text) return kind;
  return base::fail("unknown SpecKind " + base::quoted(text));
}

}  // namespace mvd::spec
