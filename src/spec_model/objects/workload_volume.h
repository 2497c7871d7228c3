/*
 * Holds the records of a workload's volumes. WorkloadVolume names a mount and carries optional
 * sources: a config map, a secret, a persistent volume claim, an emptyDir or a projected volume. A
 * projected volume lists WorkloadProjection entries. Each entry takes keys from a config map or a
 * secret through WorkloadProjectedObject and WorkloadKeyPath, or takes pod fields through
 * WorkloadDownwardApi from workload_env.h. Each record maps its keys through its static record(),
 * and every record here is marked deny_unknown_keys.
 */
#pragma once
// A workload's volumes, their mounts and their sources down to projected key paths.

#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "spec_model/objects/workload_env.h"

namespace mvd::spec {

struct WorkloadKeyPath {
  // key and path are both required strings.
  std::string key;
  std::string path;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadKeyPath", field("key", &WorkloadKeyPath::key),
                        field("path", &WorkloadKeyPath::path))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadKeyPath&, const WorkloadKeyPath&) = default;
};

struct WorkloadProjectedObject {
  std::string name;
  std::vector<WorkloadKeyPath> items;
  // std::optional<bool> keeps an absent key distinct from an explicit false.
  std::optional<bool> optional;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadProjectedObject", field("name", &WorkloadProjectedObject::name),
                        field("items", &WorkloadProjectedObject::items).defaulted().skip_empty(),
                        field("optional", &WorkloadProjectedObject::optional))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadProjectedObject&, const WorkloadProjectedObject&) = default;
};

struct WorkloadProjection {
  std::optional<WorkloadProjectedObject> config_map;
  std::optional<WorkloadProjectedObject> secret;
  // The JSON key is "downwardAPI", with a capital API, which differs from the member's spelling.
  std::optional<WorkloadDownwardApi> downward_api;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadProjection", field("configMap", &WorkloadProjection::config_map),
                        field("secret", &WorkloadProjection::secret),
                        field("downwardAPI", &WorkloadProjection::downward_api))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadProjection&, const WorkloadProjection&) = default;
};

struct WorkloadProjected {
  // sources has no defaulted marking.
  std::vector<WorkloadProjection> sources;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadProjected", field("sources", &WorkloadProjected::sources)).deny_unknown_keys();
  }
  friend bool operator==(const WorkloadProjected&, const WorkloadProjected&) = default;
};

struct WorkloadEmptyDir {
  // Both members are optional text that is not parsed here.
  std::optional<std::string> size_limit;
  std::optional<std::string> medium;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadEmptyDir", field("sizeLimit", &WorkloadEmptyDir::size_limit),
                        field("medium", &WorkloadEmptyDir::medium))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadEmptyDir&, const WorkloadEmptyDir&) = default;
};

struct WorkloadVolume {
  std::string name;
  std::string mount_path;
  // read_only starts true and is marked defaulted with no skip marking.
  bool read_only = true;
  // The five sources are sibling optionals, so this record alone lets any number of them be set at
  // once.
  std::optional<std::string> config_map;
  std::optional<std::string> secret;
  std::optional<std::string> persistent_volume_claim;
  std::optional<WorkloadEmptyDir> empty_dir;
  std::optional<WorkloadProjected> projected;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadVolume", field("name", &WorkloadVolume::name),
                        field("mountPath", &WorkloadVolume::mount_path),
                        field("readOnly", &WorkloadVolume::read_only).defaulted(),
                        field("configMap", &WorkloadVolume::config_map),
                        field("secret", &WorkloadVolume::secret),
                        field("persistentVolumeClaim", &WorkloadVolume::persistent_volume_claim),
                        field("emptyDir", &WorkloadVolume::empty_dir),
                        field("projected", &WorkloadVolume::projected))
        .deny_unknown_keys();
  }
  // The defaulted == compares the members in declaration order, down through projected sources and
  // their key paths.
  friend bool operator==(const WorkloadVolume&, const WorkloadVolume&) = default;
};

}  // namespace mvd::spec
