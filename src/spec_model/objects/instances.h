#pragma once
// The instances table of layers and templates: plugin instances by instance key, with
// their options, merge directives, raw text and notes.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "spec_model/objects/merge_path.h"
#include "spec_model/objects/tables.h"

namespace mvd::spec {

struct Instance {
  bool absent = false;                 // ensure = "absent"; present otherwise
  JsonTable options;                   // the plugin's settings, kept as given
  std::set<KeyPath> merge;             // option paths whose values are appended
  std::optional<std::string> raw;
  std::optional<std::string> notes;

  friend bool operator==(const Instance&, const Instance&) = default;
};

using InstanceTable = std::map<std::string, Instance>;

// Reads the value under `instances`; nothing (the key absent) gives an empty table.
base::Result<InstanceTable> parse_instances(const base::Json* value);

// The message for an instance whose table was refused with `message`, with a hint when
// the instance key was written as nested TOML tables instead of one quoted key.
std::string check_instance_table_key(std::string_view key, const base::Json& instance,
                                     std::string_view message);

base::Json instance_to_json(const Instance& instance);
base::Json instances_to_json(const InstanceTable& table);

}  // namespace mvd::spec
