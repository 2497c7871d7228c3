/*
 * Converts the JSON value under instances into an InstanceTable and back. parse_instances visits
 * each instance key and hands its value to parse_instance. parse_instance checks the allowed keys,
 * then reads ensure, options, merge, raw and notes in that order, and stops at the first failure.
 * When the key check refuses an instance, check_instance_table_key builds the message, adding a
 * quoted-key hint when the key looks split into nested tables. instance_to_json writes only the
 * fields that differ from their defaults, so a present instance with nothing set becomes an empty
 * table.
 */
#include "spec_model/objects/instances.h"

#include "base/text.h"

namespace mvd::spec {
namespace {

using base::fail;
using base::Json;

// These are the only keys an instance table may hold; the hint builder also uses them to tell an
// instance key from a nested table name.
constexpr std::string_view kInstanceKeys[] = {"ensure", "options", "merge", "raw", "notes"};

bool is_instance_key(std::string_view key) {
  for (auto k : kInstanceKeys)
    if (k == key) return true;
  return false;
}

// An absent key gives an empty optional rather than a failure; key only names the instance in the
// message.
base::Result<std::optional<std::string>> optional_text(const Json& instance, std::string_view key,
                                                       std::string_view field) {
  auto it = instance.find(std::string(field));
  if (it == instance.end()) return std::optional<std::string>();
  if (!it->is_string())
    return fail("instances." + base::quoted(key) + "." + std::string(field) + " must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

base::Result<Instance> parse_instance(const std::string& key, const Json& value) {
  if (auto keys = check_allowed_keys(value, kInstanceKeys); !keys)
    return fail(check_instance_table_key(key, value, keys.error().message));
  Instance instance;
  const auto prefix = "instances." + base::quoted(key);
  if (auto it = value.find("ensure"); it != value.end()) {
    // When ensure is absent the instance stays present; any other string or a non-string value is
    // refused.
    if (it->is_string() && *it == "present") instance.absent = false;
    else if (it->is_string() && *it == "absent") instance.absent = true;
    else return fail(prefix + ".ensure must be \"present\" or \"absent\"");
  }
  if (auto it = value.find("options"); it != value.end()) {
    if (!it->is_object()) return fail(prefix + ".options must be a table");
    instance.options = json_table_from_object(*it);
  }
  if (auto it = value.find("merge"); it != value.end()) {
    if (!it->is_object()) return fail(prefix + ".merge must be a table");
    // Each entry maps a dotted option path to a directive, e.g. merge = { "inputs.tags" = "append"
    // } adds the path {inputs, tags}. Two spellings of the same path, such as a.b and "a".b,
    // collapse into one set element.
    for (const auto& [merge_key, directive] : it->items()) {
      if (!directive.is_string() || directive != "append")
        return fail(prefix + ".merge." + base::quoted(merge_key) + ": the only directive is append");
      auto path = parse_merge_path(merge_key);
      if (!path) return fail(prefix + ".merge: " + path.error().message);
      instance.merge.insert(std::move(*path));
    }
  }
  auto raw = optional_text(value, key, "raw");
  if (!raw) return std::move(raw).error();
  instance.raw = std::move(*raw);
  auto notes = optional_text(value, key, "notes");
  if (!notes) return std::move(notes).error();
  instance.notes = std::move(*notes);
  return instance;
}

}  // namespace

base::Result<InstanceTable> parse_instances(const Json* value) {
  InstanceTable table;
  // A null pointer means the instances key was absent, which is not an error.
  if (value == nullptr) return table;
  if (!value->is_object()) return fail("instances must be a table");
  for (const auto& [key, instance_value] : value->items()) {
    auto instance = parse_instance(key, instance_value);
    if (!instance) return std::move(instance).error();
    table.emplace(key, std::move(*instance));
  }
  return table;
}

std::string check_instance_table_key(std::string_view key, const Json& instance,
                                     std::string_view message) {
  auto plain = "instances." + base::quoted(key) + ": " + std::string(message);
  // No hint is given when the key already has a dot or the value is not a non-empty table, because
  // the nested-table mistake cannot explain those.
  if (key.find('.') != std::string_view::npos || !instance.is_object() || instance.empty())
    return plain;
  auto first = instance.begin();
  if (!first->is_object()) return plain;
  // Example: [spec.instances.inputs.cpu.total] arrives as key inputs whose first entry cpu holds
  // total; total is not an instance key, so the hint is "inputs.cpu.total". Only one level below
  // the first entry is looked at.
  std::string suggestion = std::string(key) + "." + first.key();
  for (const auto& [nested, _] : first->items()) {
    if (!is_instance_key(nested)) {
      suggestion += "." + nested;
      break;
    }
  }
  return plain + "; instance keys are one quoted key: [spec.instances.\"" + suggestion + "\"]";
}

Json instance_to_json(const Instance& instance) {
  auto out = Json::object();
  // Fields at their defaults are left out, so absent, empty or unset values produce no key.
  if (instance.absent) out["ensure"] = "absent";
  if (!instance.options.empty()) out["options"] = json_table_to_json(instance.options);
  if (!instance.merge.empty()) {
    auto merge = Json::object();
    // Each path goes back through toml_key_path, so segments are written as key_text writes a key
    // rather than joined raw.
    for (const auto& path : instance.merge) merge[toml_key_path(path)] = "append";
    out["merge"] = std::move(merge);
  }
  if (instance.raw) out["raw"] = *instance.raw;
  if (instance.notes) out["notes"] = *instance.notes;
  return out;
}

Json instances_to_json(const InstanceTable& table) {
  auto out = Json::object();
  for (const auto& [key, instance] : table) out[key] = instance_to_json(instance);
  return out;
}

}  // namespace mvd::spec
