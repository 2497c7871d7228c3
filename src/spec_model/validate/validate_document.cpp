/*
 * Runs every check on one decoded spec document: first the common metadata checks, then the checks
 * of its kind, all gathered into one list for the caller. Kind checks that read JSON go through
 * the Findings built over that list. Template, layer-use and target-set checks need the typed
 * record, so check_record decodes the spec again and lets them append to the same list directly.
 * The order of the calls below is the order of the findings.
 */
#include "spec_model/validate/validate_document.h"


#include <fmt/format.h>

#include "base/text.h"
#include "core/label_selector.h"
#include "spec_model/objects/spec_body.h"
#include "spec_model/templates/layer_uses_check.h"
#include "spec_model/templates/target_set_check.h"
#include "spec_model/templates/template_check.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

void check_common(std::string_view path, SpecKind kind, const base::Json& metadata,
                  Findings& findings) {
  // Name, owner, directory and each metadata label are checked independently, so one document can
  // get all four kinds of finding.
  const auto kind_name = spec_kind_name(kind);
  const auto name = text_or_empty(metadata, "name");
  if (!is_valid_object_name(kind, name)) {
    findings.add("spec.invalid_name",
                 fmt::format("invalid {} name {}", kind_name, base::quoted(name)), "metadata.name");
  }
  const auto owner = text_or_empty(metadata, "owner");
  if (!is_team_slug(owner)) {
    findings.add("spec.invalid_owner", fmt::format("owner {} is not a team slug", base::quoted(owner)),
                 "metadata.owner");
  }
  const auto directory = spec_kind_directory(kind);
  // A prefix comparison of the document path with the kind's directory. This finding has no field,
  // because it concerns where the file lives rather than a key.
  if (!path.starts_with(directory)) {
    findings.add("spec.wrong_directory",
                 fmt::format("a {} must live under {}", kind_name, directory), std::nullopt);
  }
  for (const auto& [key, value] : table_member(metadata, "labels").items()) {
    if (!is_valid_label(key, value)) {
      findings.add("spec.invalid_label", fmt::format("invalid label {}", base::quoted(key)),
                   "metadata.labels");
    }
  }
}

// The checks of templates, layer uses and target sets read the typed record; a document
// that does not decode has already been refused by the loader, so it is skipped here.
template <class Record>
void check_record(std::string_view path, SpecKind kind, std::string_view name, const base::Json& spec,
                  std::vector<Diagnostic>& list, void (*check)(std::string_view, const Record&, std::vector<Diagnostic>&)) {
  // If decoding fails, it returns without a finding. get_if yields null when the record holds an
  // alternative other than Record, and the check is then skipped as well.
  auto body = SpecBody::from_json(kind, name, spec);
  if (!body) return;
  if (const auto* record = std::get_if<Record>(&body->record)) check(path, *record, list);
}

}  // namespace

std::vector<Diagnostic> validate_spec_document(std::string_view path, SpecKind kind,
                                               const base::Json& document) {
  std::vector<Diagnostic> list;
  Findings findings(path, list);
  const auto& metadata = table_member(document, "metadata");
  const auto& spec = table_member(document, "spec");
  check_common(path, kind, metadata, findings);

  // The metadata name feeds the kind checks: Workload uses it to derive route names, and Settings
  // uses it as the section.
  const auto name = text_or_empty(metadata, "name");
  switch (kind) {
    case SpecKind::Layer:
      // Layer gets both the JSON checks and the typed layer-use check, in that order, so its
      // findings come in that order too.
      check_layer(spec, findings);
      check_record<Layer>(path, kind, name, spec, list, check_layer_uses);
      break;
    case SpecKind::Route: check_route(spec, findings); break;
    case SpecKind::Journey: check_journey(spec, findings); break;
    case SpecKind::Usage: check_usage(spec, findings); break;
    case SpecKind::Workload: check_workload(name, spec, findings); break;
    case SpecKind::RolloutPolicy: check_rollout_policy(spec, findings); break;
    case SpecKind::Settings: check_settings(name, spec, findings); break;
    case SpecKind::Placement: check_placement(spec, findings); break;
    case SpecKind::Pipeline: check_pipeline(spec, findings); break;
    case SpecKind::Attachment: check_attachment(spec, findings); break;
    case SpecKind::Template: check_record<Template>(path, kind, name, spec, list, check_template); break;
    case SpecKind::Targets: check_record<Targets>(path, kind, name, spec, list, check_targets); break;
    // Only the common checks.
    case SpecKind::Secret:
    // These two kinds fall through with only the findings from check_common.
    case SpecKind::ApprovalPolicy: break;
  }
  return list;
}

}  // namespace mvd::spec
