#pragma once
// Template documents: a reusable set of plugin instances for one agent kind, with its
// parameters, per-instance repetition and alert rules.

#include <map>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/agent_kind.h"
#include "spec_model/objects/instances.h"
#include "spec_model/objects/targets.h"
#include "spec_model/objects/template_records.h"

namespace mvd::spec {

// A template's instance: never absent and without merge paths, optionally repeated
// over the elements of a list parameter.
struct TemplateInstance {
  Instance instance;
  std::optional<ForEach> for_each;

  friend bool operator==(const TemplateInstance&, const TemplateInstance&) = default;
};

struct Template {
  core::AgentKind agent_kind = core::AgentKind::Telegraf;
  UsableBy usable_by;
  std::optional<std::string> use_tag;
  std::map<std::string, Param> params;
  std::map<std::string, TemplateInstance> instances;
  std::map<std::string, Alert> alerts;

  // Reads the spec table key by key, each key with its own message.
  static base::Result<Template> parse(const base::Json& spec);
  base::Json to_json() const;

  friend bool operator==(const Template&, const Template&) = default;
};

base::Result<std::map<std::string, Param>> parse_params(const base::Json& value);
base::Result<std::map<std::string, Alert>> parse_alerts(const base::Json& value);
// Reads the value under `instances` (nothing when absent): `forEach` is taken out of
// each instance first, and `ensure` and `merge` are refused.
base::Result<std::map<std::string, TemplateInstance>> parse_template_instances(const base::Json* value);

}  // namespace mvd::spec
