#pragma once
// The `spec` table of a document, read into the record of the document's kind.

#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "spec/journey.h"
#include "spec/usage.h"
#include "spec/objects/layer.h"
#include "spec/objects/pipeline.h"
#include "spec/objects/policy.h"
#include "spec/objects/route.h"
#include "spec/objects/secret.h"
#include "spec/objects/settings_section.h"
#include "spec/objects/spec_kind.h"
#include "spec/objects/targets.h"
#include "spec/objects/template.h"
#include "spec/objects/workload.h"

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
