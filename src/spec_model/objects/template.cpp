/*
 * Reads and writes a Template spec table by hand instead of through a record list. Template::parse
 * first checks the top-level keys. It then reads agentKind, useTag, params, alerts, usableBy and
 * instances in that order, and returns the first failure, whose message names the key.
 * parse_template_instances takes forEach out of each instance and refuses ensure and merge, then
 * passes what remains to parse_instances as one table. to_json writes the same keys back, omits
 * parts that are empty or unset, and restores forEach in each instance it writes.
 */
#include "spec_model/objects/template.h"

#include "base/record.h"
#include "base/text.h"
#include "spec_model/objects/agent_kind_key.h"

namespace mvd::spec {

using base::fail;
using base::Json;

// Uses the generic map decoder and only adds the "params: " prefix to its message. parse_alerts
// does the same with "alerts: ".
base::Result<std::map<std::string, Param>> parse_params(const Json& value) {
  auto params = base::from_json<std::map<std::string, Param>>(value);
  if (!params) return fail("params: " + params.error().message);
  return params;
}

base::Result<std::map<std::string, Alert>> parse_alerts(const Json& value) {
  auto alerts = base::from_json<std::map<std::string, Alert>>(value);
  if (!alerts) return fail("alerts: " + alerts.error().message);
  return alerts;
}

base::Result<std::map<std::string, TemplateInstance>> parse_template_instances(const Json* value) {
  std::map<std::string, TemplateInstance> out;
  // A missing instances key yields an empty map, not an error.
  if (value == nullptr) return out;
  if (!value->is_object()) return fail("instances must be a table");

  // Every instance loses its forEach, and is checked for the keys a template refuses,
  // before any instance's other keys are read.
  auto rest = Json::object();
  // Keeps each instance's forEach under its key, so it can be rejoined with the parsed instance
  // after parse_instances has run on forEach-free tables.
  std::map<std::string, std::optional<ForEach>> repetitions;
  for (const auto& [key, instance] : value->items()) {
    const auto prefix = "instances." + base::quoted(key);
    if (!instance.is_object()) return fail(prefix + " must be a table");
    // The check and the erase work on a copy, so the caller's spec is left unchanged.
    Json remaining = instance;
    std::optional<ForEach> for_each;
    if (auto it = remaining.find("forEach"); it != remaining.end()) {
      auto parsed = base::from_json<ForEach>(*it);
      if (!parsed) return fail(prefix + ".forEach: " + parsed.error().message);
      for_each = std::move(*parsed);
      remaining.erase(it);
    }
    // These keys are checked after forEach is removed. Their presence fails with the instance
    // named in the prefix, before any instance is parsed.
    for (const char* refused : {"ensure", "merge"}) {
      if (remaining.contains(refused))
        return fail(prefix + ": template instances take no " + std::string(refused));
    }
    rest[key] = std::move(remaining);
    repetitions[key] = std::move(for_each);
  }

  // All instances are parsed in a single call. If it fails, its message is returned without an
  // instances prefix.
  auto instances = parse_instances(&rest);
  if (!instances) return std::move(instances).error();
  for (auto& [key, instance] : *instances)
    out.emplace(key, TemplateInstance{std::move(instance), std::move(repetitions[key])});
  return out;
}

base::Result<Template> Template::parse(const Json& spec) {
  // Stray top-level keys fail before anything else is read, so a misspelt key is reported even
  // when another key is also malformed.
  MVD_TRY(check_allowed_keys(spec, {"agentKind", "usableBy", "useTag", "params", "instances", "alerts"}));
  Template result;
  auto kind = parse_agent_kind_key(spec);
  if (!kind) return std::move(kind).error();
  result.agent_kind = *kind;

  if (const Json* value = find_key(spec, "useTag")) {
    // Any non-string value is refused, whatever its JSON type.
    if (!value->is_string()) return fail("useTag must be a string");
    result.use_tag = value->get<std::string>();
  }
  if (const Json* value = find_key(spec, "params")) {
    auto params = parse_params(*value);
    if (!params) return std::move(params).error();
    result.params = std::move(*params);
  }
  if (const Json* value = find_key(spec, "alerts")) {
    auto alerts = parse_alerts(*value);
    if (!alerts) return std::move(alerts).error();
    result.alerts = std::move(*alerts);
  }
  // A bad teams list fails here with the "usableBy.teams: " prefix from parse_usable_by.
  auto usable_by = parse_usable_by(spec);
  if (!usable_by) return std::move(usable_by).error();
  result.usable_by = std::move(*usable_by);

  auto instances = parse_template_instances(find_key(spec, "instances"));
  if (!instances) return std::move(instances).error();
  result.instances = std::move(*instances);
  return result;
}

Json Template::to_json() const {
  auto out = Json::object();
  // agentKind is always written. Every other key is written only when it is set or non-empty, so a
  // default-constructed Template writes back as agentKind alone.
  out["agentKind"] = agent_kind.name();
  if (!usable_by.empty()) out["usableBy"] = base::to_json(usable_by);
  if (use_tag) out["useTag"] = *use_tag;
  if (!params.empty()) out["params"] = base::to_json(params);
  if (!instances.empty()) {
    auto written = Json::object();
    for (const auto& [key, entry] : instances) {
      auto instance = instance_to_json(entry.instance);
      // forEach is added after instance_to_json, which mirrors the parse, where it was removed
      // before parse_instances.
      if (entry.for_each) instance["forEach"] = base::to_json(*entry.for_each);
      written[key] = std::move(instance);
    }
    out["instances"] = std::move(written);
  }
  if (!alerts.empty()) out["alerts"] = base::to_json(alerts);
  return out;
}

}  // namespace mvd::spec
