/*
 * Reads a Layer spec table into the Layer struct and writes it back to JSON. Layer::parse checks
 * the allowed keys, then reads each key in a fixed order through small helpers, each with its own
 * message, and returns at the first failure. precedence, agentKind and selector are required; the
 * other keys keep their defaults when absent. A Use's effective_tags and effective_alert_labels
 * overlay its own tables on the layer's UseDefaults.
 */
#include "spec_model/objects/layer.h"

#include <limits>

#include "base/record.h"
#include "base/text.h"
#include "spec_model/objects/agent_kind_key.h"

namespace mvd::spec {
namespace {

using base::fail;
using base::Json;

// Any integer that fits in int64 is accepted, negative ones included. An unsigned value above
// INT64_MAX, e.g. 2^63, falls through to the same failure as a missing value, a float or a string.
base::Result<std::int64_t> parse_precedence(const Json& spec) {
  const Json* value = find_key(spec, "precedence");
  if (value != nullptr) {
    if (value->is_number_unsigned()) {
      auto n = value->get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n);
    } else if (value->is_number_integer()) {
      return value->get<std::int64_t>();
    }
  }
  return fail("missing or non-integer precedence");
}

base::Result<StringTable> parse_tags(const Json& value) {
  if (!value.is_object()) return fail("tags must be a table");
  StringTable tags;
  for (const auto& [key, tag] : value.items()) {
    if (!tag.is_string()) return fail("tags." + key + " must be a string");
    tags.emplace(key, tag.get<std::string>());
  }
  return tags;
}

base::Result<std::string> parse_upgrade_to(const Json& value, core::AgentKind kind) {
  if (!value.is_string()) return fail("upgradeTo must be a string");
  // The kind is checked before the version text, so upgradeTo on any other kind is refused even
  // when the version is well formed.
  if (kind != core::AgentKind::ElasticAgent) return fail("upgradeTo is for elastic-agent layers");
  const auto& text = value.get_ref<const std::string&>();
  if (!parse_semver(text)) return fail("upgradeTo " + base::quoted(text) + " is not a version like 9.5.6");
  return text;
}

}  // namespace

// The defaults are copied first and each of the use's own tags overwrites the same key. For
// example, defaults {env=prod, team=a} with tags {team=b} give {env=prod, team=b}.
StringTable Use::effective_tags(const UseDefaults& defaults) const {
  StringTable out = defaults.tags;
  for (const auto& [key, value] : tags) out.insert_or_assign(key, value);
  return out;
}

// Uses the same override order as effective_tags: the use's alert labels win over the defaults.
StringTable Use::effective_alert_labels(const UseDefaults& defaults) const {
  StringTable out = defaults.alert_labels;
  for (const auto& [key, value] : alert_labels) out.insert_or_assign(key, value);
  return out;
}

// from_json's message is returned unchanged; callers add their own prefix.
base::Result<std::vector<std::string>> parse_string_list(const Json& value) {
  return base::from_json<std::vector<std::string>>(value);
}

// A missing routes key gives an empty list rather than an error.
base::Result<std::vector<std::string>> parse_layer_routes(const Json& spec) {
  const Json* value = find_key(spec, "routes");
  if (value == nullptr) return std::vector<std::string>();
  auto routes = parse_string_list(*value);
  if (!routes) return fail("routes: " + routes.error().message);
  return routes;
}

base::Result<StringTable> parse_tags_from_labels(const Json& value) {
  auto table = base::from_json<StringTable>(value);
  // The message spells out the expected shape because a list or nested table here is a likely
  // mistake.
  if (!table) return fail("tagsFromLabels: " + table.error().message + " (a table of tag name = label key)");
  return table;
}

base::Result<UseDefaults> parse_use_defaults(const Json& value) {
  auto defaults = base::from_json<UseDefaults>(value);
  if (!defaults) return fail("useDefaults: " + defaults.error().message);
  return defaults;
}

base::Result<std::map<std::string, Use>> parse_uses(const Json& value) {
  auto uses = base::from_json<std::map<std::string, Use>>(value);
  if (!uses) return fail("uses: " + uses.error().message);
  return uses;
}

base::Result<Layer> Layer::parse(const Json& spec) {
  // A failing key check ends parsing before any value is read, so an unknown key is reported ahead
  // of every other problem.
  MVD_TRY(check_allowed_keys(spec, {"precedence", "agentKind", "agentVersions", "routes", "selector", "tags",
                                    "tagsFromLabels", "upgradeTo", "useDefaults", "uses", "instances"}));
  Layer layer;
  auto precedence = parse_precedence(spec);
  if (!precedence) return std::move(precedence).error();
  layer.precedence = *precedence;

  // The values are read in order, so a spec missing both precedence and agentKind reports only
  // precedence.
  auto kind = parse_agent_kind_key(spec);
  if (!kind) return std::move(kind).error();
  layer.agent_kind = *kind;

  if (const Json* value = find_key(spec, "agentVersions")) {
    if (!value->is_string()) return fail("agentVersions must be a string");
    auto req = parse_agent_versions(value->get_ref<const std::string&>());
    if (!req) return std::move(req).error();
    layer.agent_versions = std::move(*req);
  }

  const Json* selector = find_key(spec, "selector");
  // An absent selector is an error; an empty table is how a layer targets every host.
  if (selector == nullptr) return fail("missing selector (use selector = {} for every host)");
  auto parsed_selector = core::LabelSelector::from_value(*selector);
  if (!parsed_selector) return fail("selector: " + parsed_selector.error().message);
  layer.selector = std::move(*parsed_selector);

  if (const Json* value = find_key(spec, "tags")) {
    auto tags = parse_tags(*value);
    if (!tags) return std::move(tags).error();
    layer.tags = std::move(*tags);
  }
  if (const Json* value = find_key(spec, "tagsFromLabels")) {
    auto tags = parse_tags_from_labels(*value);
    if (!tags) return std::move(tags).error();
    layer.tags_from_labels = std::move(*tags);
  }
  // This check runs after both tables are read: a tag name may take its value from a fixed string
  // or from a host label, but not from both.
  for (const auto& [tag, _] : layer.tags_from_labels) {
    if (layer.tags.contains(tag)) return fail("tag " + tag + " is both in tags and tagsFromLabels");
  }

  if (const Json* value = find_key(spec, "upgradeTo")) {
    // agent_kind is already set at this point, and parse_upgrade_to needs it to refuse
    // non-elastic-agent layers.
    auto version = parse_upgrade_to(*value, layer.agent_kind);
    if (!version) return std::move(version).error();
    layer.upgrade_to = std::move(*version);
  }
  if (const Json* value = find_key(spec, "useDefaults")) {
    auto defaults = parse_use_defaults(*value);
    if (!defaults) return std::move(defaults).error();
    layer.use_defaults = std::move(*defaults);
  }
  if (const Json* value = find_key(spec, "uses")) {
    auto uses = parse_uses(*value);
    if (!uses) return std::move(uses).error();
    layer.uses = std::move(*uses);
  }
  auto routes = parse_layer_routes(spec);
  if (!routes) return std::move(routes).error();
  layer.routes = std::move(*routes);

  // find_key gives null when instances is absent, and parse_instances turns that into an empty
  // table.
  auto instances = parse_instances(find_key(spec, "instances"));
  if (!instances) return std::move(instances).error();
  layer.instances = std::move(*instances);
  return layer;
}

// precedence, agentKind and selector are always written; the other fields are written only when
// set or non-empty.
Json Layer::to_json() const {
  auto out = Json::object();
  out["precedence"] = precedence;
  out["agentKind"] = agent_kind.name();
  if (agent_versions) out["agentVersions"] = agent_versions->text;
  if (!routes.empty()) out["routes"] = routes;
  out["selector"] = selector.to_value();
  if (!tags.empty()) out["tags"] = tags;
  if (!tags_from_labels.empty()) out["tagsFromLabels"] = tags_from_labels;
  if (upgrade_to) out["upgradeTo"] = *upgrade_to;
  if (!use_defaults.empty()) out["useDefaults"] = base::to_json(use_defaults);
  if (!uses.empty()) out["uses"] = base::to_json(uses);
  if (!instances.empty()) out["instances"] = instances_to_json(instances);
  return out;
}

}  // namespace mvd::spec
