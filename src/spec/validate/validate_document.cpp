/*
 * Validates one decoded spec document: check_common checks the metadata name, the owner, the
 * file's directory and every label, then the kind name picks at most one kind check for the spec
 * table. Each check appends to a Findings that refers to a local vector, which is returned in the
 * order the checks ran.
 */
#include "spec/validate/validate_document.h"

#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "core/selector.h"
#include "spec/validate/kind_checks.h"
#include "spec/validate/name_rules.h"

namespace mvd::spec {
namespace {

// The directory prefix a file path of each kind must start with.
constexpr std::pair<std::string_view, std::string_view> kDirectories[] = {
    {"Layer", "layers/"},           {"Route", "routes/"},
    {"Secret", "secrets/"},         {"Journey", "journeys/"},
    {"Usage", "usage/"},            {"Workload", "workloads/"},
    {"RolloutPolicy", "policies/rollout/"}, {"ApprovalPolicy", "policies/approval/"},
    {"Settings", "settings/"},      {"Placement", "placements/"},
    {"Template", "templates/"},     {"Targets", "targets/"},
    {"Pipeline", "pipelines/"},     {"Attachment", "attachments/"},
};

void check_common(std::string_view path, std::string_view kind_name, const base::Json& metadata,
                  Findings& findings) {
  // An absent name is checked as the empty text, as is an absent owner below.
  const auto name = text_or_empty(metadata, "name");
  if (!is_valid_object_name(kind_name, name)) {
    findings.add("spec.invalid_name",
                 fmt::format("invalid {} name {}", kind_name, base::quoted(name)), "metadata.name");
  }
  const auto owner = text_or_empty(metadata, "owner");
  if (!is_team_slug(owner)) {
    findings.add("spec.invalid_owner", fmt::format("owner {} is not a team slug", base::quoted(owner)),
                 "metadata.owner");
  }
  const auto directory = kind_directory(kind_name);
  // For an unknown kind, kind_directory gives the empty text, which every path starts with, so no
  // wrong_directory finding arises.
  if (!path.starts_with(directory)) {
    findings.add("spec.wrong_directory",
                 fmt::format("a {} must live under {}", kind_name, directory), std::nullopt);
  }
  // Absent labels give an empty table and no findings; each bad label gives its own finding, and a
  // label whose value is not a string counts as bad.
  for (const auto& [key, value] : table_member(metadata, "labels").items()) {
    const bool valid = core::check_label_key(key) && value.is_string() &&
                       is_valid_label_value(value.get_ref<const std::string&>());
    if (!valid) {
      findings.add("spec.invalid_label", fmt::format("invalid label {}", base::quoted(key)),
                   "metadata.labels");
    }
  }
}

}  // namespace

std::string_view kind_directory(std::string_view kind_name) {
  for (const auto& [kind, directory] : kDirectories) {
    if (kind == kind_name) return directory;
  }
  return {};
}

std::vector<Finding> validate_spec_document(std::string_view path, std::string_view kind_name,
                                            const base::Json& document) {
  std::vector<Finding> list;
  Findings findings(list);
  // table_member gives an empty table for an absent member, so the checks below still run on a
  // document without metadata or spec.
  const auto& metadata = table_member(document, "metadata");
  const auto& spec = table_member(document, "spec");
  check_common(path, kind_name, metadata, findings);

  // Only the first matching name runs; Workload, Template, Targets and unknown kinds also get the
  // common checks alone. Settings is the one kind check that is also given the metadata name.
  if (kind_name == "Layer") check_layer(spec, findings);
  else if (kind_name == "Route") check_route(spec, findings);
  else if (kind_name == "Journey") check_journey(spec, findings);
  else if (kind_name == "Usage") check_usage(spec, findings);
  else if (kind_name == "RolloutPolicy") check_rollout_policy(spec, findings);
  else if (kind_name == "Settings") check_settings(text_or_empty(metadata, "name"), spec, findings);
  else if (kind_name == "Placement") check_placement(spec, findings);
  else if (kind_name == "Pipeline") check_pipeline(spec, findings);
  else if (kind_name == "Attachment") check_attachment(spec, findings);
  // Secret and ApprovalPolicy have only the common checks. The template, layer-use and
  // target-set checks join here once they exist.
  return list;
}

}  // namespace mvd::spec
