#pragma once
// The `spec` table of a document, read into the record of the document's kind.

#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "spec_model/journey.h"
#include "spec_model/objects/layer.h"
#include "spec_model/objects/pipeline.h"
#include "spec_model/objects/policy.h"
#include "spec_model/objects/route.h"
#include "spec_model/objects/secret.h"
#include "spec_model/objects/settings_section.h"
#include "spec_model/objects/spec_kind.h"
#include "spec_model/objects/targets.h"
#include "spec_model/objects/template.h"
#include "spec_model/objects/workload.h"
#include "spec_model/usage.h"

namespace mvd::spec {

struct SpecBody {
  // One alternative per kind, in the order of SpecKind.
  std::variant<Layer, Route, Secret, Journey, Usage, Workload, RolloutPolicy, ApprovalPolicy, SettingsSection,
               Placement, Template, Targets, Pipeline, Attachment>
      record;

  SpecKind kind() const { return static_cast<SpecKind>(record.index()); }

  // Reads `spec` as the record of `kind`; a Settings document's `name` chooses its
  // section. The failure text carries no "spec: " in front.
  static base::Result<SpecBody> from_json(SpecKind kind, std::string_view name, const base::Json& spec);
  base::Json to_json() const;

  friend bool operator==(const SpecBody&, const SpecBody&) = default;
};

}  // namespace mvd::spec
