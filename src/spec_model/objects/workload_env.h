/*
 * Holds the records for a container's environment variables and the downward API items a projected
 * volume uses. WorkloadEnv gives a variable a literal value or a valueFrom. Its WorkloadEnvSource
 * points at a config map key, a secret key, a pod field or a resource field. WorkloadFieldPath and
 * WorkloadDownwardApi are used by workload_volume.h. Each record's static record() maps its JSON
 * keys to its members, and every record here is marked deny_unknown_keys.
 */
#pragma once
// A workload container's environment variables, the sources their values come from,
// and the downward API items of projected volumes.

#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace mvd::spec {

struct WorkloadKeyRef {
  // name and key are required strings.
  std::string name;
  std::string key;
  // std::optional<bool> keeps an absent key distinct from an explicit false.
  std::optional<bool> optional;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadKeyRef", field("name", &WorkloadKeyRef::name),
                        field("key", &WorkloadKeyRef::key), field("optional", &WorkloadKeyRef::optional))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadKeyRef&, const WorkloadKeyRef&) = default;
};

struct WorkloadFieldRef {
  // The only member. Its JSON key is "fieldPath".
  std::string field_path;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadFieldRef", field("fieldPath", &WorkloadFieldRef::field_path))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadFieldRef&, const WorkloadFieldRef&) = default;
};

struct WorkloadResourceFieldRef {
  std::string resource;
  // divisor is optional text with no default, while resource is required.
  std::optional<std::string> divisor;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadResourceFieldRef", field("resource", &WorkloadResourceFieldRef::resource),
                        field("divisor", &WorkloadResourceFieldRef::divisor))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadResourceFieldRef&, const WorkloadResourceFieldRef&) = default;
};

// Where a variable's value comes from; reading takes none, one or several sources and
// the validation insists on exactly one.
struct WorkloadEnvSource {
  // The config map and secret references share the WorkloadKeyRef shape, so both take name, key
  // and optional.
  std::optional<WorkloadKeyRef> config_map_key_ref;
  std::optional<WorkloadKeyRef> secret_key_ref;
  std::optional<WorkloadFieldRef> field_ref;
  std::optional<WorkloadResourceFieldRef> resource_field_ref;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadEnvSource", field("configMapKeyRef", &WorkloadEnvSource::config_map_key_ref),
                        field("secretKeyRef", &WorkloadEnvSource::secret_key_ref),
                        field("fieldRef", &WorkloadEnvSource::field_ref),
                        field("resourceFieldRef", &WorkloadEnvSource::resource_field_ref))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadEnvSource&, const WorkloadEnvSource&) = default;
};

struct WorkloadEnv {
  std::string name;
  // value and value_from are both optional, so this record alone lets both be set or neither.
  std::optional<std::string> value;
  std::optional<WorkloadEnvSource> value_from;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadEnv", field("name", &WorkloadEnv::name), field("value", &WorkloadEnv::value),
                        field("valueFrom", &WorkloadEnv::value_from))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadEnv&, const WorkloadEnv&) = default;
};

struct WorkloadFieldPath {
  std::string path;
  // Both members are required strings. The JSON keys are "path" and "fieldPath".
  std::string field_path;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadFieldPath", field("path", &WorkloadFieldPath::path),
                        field("fieldPath", &WorkloadFieldPath::field_path))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadFieldPath&, const WorkloadFieldPath&) = default;
};

struct WorkloadDownwardApi {
  // items has no defaulted marking, unlike WorkloadProjectedObject::items.
  std::vector<WorkloadFieldPath> items;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadDownwardApi", field("items", &WorkloadDownwardApi::items)).deny_unknown_keys();
  }
  friend bool operator==(const WorkloadDownwardApi&, const WorkloadDownwardApi&) = default;
};

}  // namespace mvd::spec
