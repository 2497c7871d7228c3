#pragma once
// Layer documents: how the agents of one kind are configured on the hosts a selector
// picks, through tags, routes, template uses and plugin instances.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/agent_kind.h"
#include "core/label_selector.h"
#include "spec_model/objects/instances.h"
#include "spec_model/objects/semver.h"
#include "spec_model/objects/tables.h"
#include "spec_model/objects/template_records.h"

namespace mvd::spec {

struct Layer {
  std::int64_t precedence = 0;
  core::AgentKind agent_kind = core::AgentKind::Telegraf;
  std::optional<VersionReq> agent_versions;
  std::vector<std::string> routes;
  core::LabelSelector selector;
  StringTable tags;
  StringTable tags_from_labels;  // tag name to host label key
  std::optional<std::string> upgrade_to;
  UseDefaults use_defaults;
  std::map<std::string, Use> uses;
  InstanceTable instances;

  // Reads the spec table key by key, each key with its own message.
  static base::Result<Layer> parse(const base::Json& spec);
  base::Json to_json() const;

  friend bool operator==(const Layer&, const Layer&) = default;
};

// The path-tracking readers of a layer's sub-values; a failure is "{path}: {message}",
// or the message alone when the value itself is at fault.
base::Result<std::vector<std::string>> parse_string_list(const base::Json& value);
base::Result<std::vector<std::string>> parse_layer_routes(const base::Json& spec);
base::Result<StringTable> parse_tags_from_labels(const base::Json& value);
base::Result<UseDefaults> parse_use_defaults(const base::Json& value);
base::Result<std::map<std::string, Use>> parse_uses(const base::Json& value);

}  // namespace mvd::spec
