/*
 * Describes a workload document as plain records whose static record() lists each JSON key with
 * its member and markings. Workload has no hand-written parse, so the spec codec reads and writes
 * it through that list. Workload is the root: it names a connector, an agent kind, a version and a
 * replica count. It nests ports with their routes, resources, persistence, volumes, tolerations,
 * topology spread, environment variables and a pod monitor, and the last four kinds come from
 * workload_env.h and workload_volume.h. Every record in this file is marked deny_unknown_keys.
 */
#pragma once
// Workload documents: one agent deployment that a connector runs on a cluster.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "spec_model/codecs.h"
#include "spec_model/objects/tables.h"
#include "spec_model/objects/workload_env.h"
#include "spec_model/objects/workload_volume.h"

namespace mvd::spec {

struct WorkloadRoute {
  // Both members are optional and neither is marked defaulted.
  std::optional<std::string> name;
  std::optional<std::string> host;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadRoute", field("name", &WorkloadRoute::name), field("host", &WorkloadRoute::host))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadRoute&, const WorkloadRoute&) = default;
};

struct WorkloadPort {
  std::string name;
  // A std::uint16_t holds 0 to 65535. The in-class 0 only matters for a default-constructed port,
  // because the port field has no defaulted marking.
  std::uint16_t port = 0;
  std::optional<std::string> protocol;
  // routes is the only WorkloadPort field marked defaulted and skip_empty.
  std::vector<WorkloadRoute> routes;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadPort", field("name", &WorkloadPort::name), field("port", &WorkloadPort::port),
                        field("protocol", &WorkloadPort::protocol),
                        field("routes", &WorkloadPort::routes).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadPort&, const WorkloadPort&) = default;
};

struct WorkloadSpread {
  std::string topology_key;
  // max_skew starts at 1 and is the one defaulted field of the spread record. topologyKey is
  // required, and whenUnsatisfiable is optional.
  std::uint32_t max_skew = 1;
  std::optional<std::string> when_unsatisfiable;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadSpread", field("topologyKey", &WorkloadSpread::topology_key),
                        field("maxSkew", &WorkloadSpread::max_skew).defaulted(),
                        field("whenUnsatisfiable", &WorkloadSpread::when_unsatisfiable))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadSpread&, const WorkloadSpread&) = default;
};

struct Toleration {
  std::optional<std::string> key;
  // The member maps to the JSON key "operator", which is a C++ keyword and so cannot name a
  // member.
  std::optional<std::string> operator_name;
  std::optional<std::string> value;
  std::optional<std::string> effect;

  static constexpr auto record() {
    using base::field;
    return base::record("Toleration", field("key", &Toleration::key),
                        field("operator", &Toleration::operator_name), field("value", &Toleration::value),
                        field("effect", &Toleration::effect))
        .deny_unknown_keys();
  }
  friend bool operator==(const Toleration&, const Toleration&) = default;
};

struct WorkloadResources {
  // Both tables keep resource quantities as the text written in the spec; nothing here parses them
  // as numbers.
  StringTable requests;
  StringTable limits;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadResources", field("requests", &WorkloadResources::requests).defaulted().skip_empty(),
                        field("limits", &WorkloadResources::limits).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadResources&, const WorkloadResources&) = default;
};

struct WorkloadPersistence {
  // size is a required string with no default, while storageClass may be left out.
  std::string size;
  std::optional<std::string> storage_class;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadPersistence", field("size", &WorkloadPersistence::size),
                        field("storageClass", &WorkloadPersistence::storage_class))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadPersistence&, const WorkloadPersistence&) = default;
};

struct WorkloadPodMonitor {
  // port is a string here, unlike the numeric WorkloadPort::port.
  std::string port;
  std::optional<std::string> path;
  std::optional<std::string> interval;
  std::optional<std::string> scrape_timeout;

  static constexpr auto record() {
    using base::field;
    return base::record("WorkloadPodMonitor", field("port", &WorkloadPodMonitor::port),
                        field("path", &WorkloadPodMonitor::path), field("interval", &WorkloadPodMonitor::interval),
                        field("scrapeTimeout", &WorkloadPodMonitor::scrape_timeout))
        .deny_unknown_keys();
  }
  friend bool operator==(const WorkloadPodMonitor&, const WorkloadPodMonitor&) = default;
};

struct Workload {
  std::string connector;
  // agent_kind starts as Vector, whereas Template's starts as Telegraf. The agentKind field
  // carries no defaulted marking.
  core::AgentKind agent_kind = core::AgentKind::Vector;
  std::string version;
  std::optional<std::string> image;
  // replicas is marked defaulted with an in-class value of 1. max_unavailable, by contrast, is an
  // optional with no default.
  std::uint32_t replicas = 1;
  StringTable labels;
  StringTable pod_annotations;
  std::vector<WorkloadPort> ports;
  // resources, persistence and pod_monitor are optionals, so a missing key stays distinct from an
  // empty table.
  std::optional<WorkloadResources> resources;
  std::optional<WorkloadPersistence> persistence;
  // Each volume is a WorkloadVolume from workload_volume.h. The list is marked defaulted and
  // skip_empty like the other lists here.
  std::vector<WorkloadVolume> volumes;
  std::optional<std::uint32_t> max_unavailable;
  StringTable node_selector;
  std::vector<Toleration> tolerations;
  std::optional<std::string> priority_class_name;
  std::vector<WorkloadSpread> topology_spread;
  // Each entry is a WorkloadEnv from workload_env.h.
  std::vector<WorkloadEnv> env;
  std::optional<WorkloadPodMonitor> pod_monitor;

  static constexpr auto record() {
    using base::field;
    return base::record("Workload", field("connector", &Workload::connector),
                        field("agentKind", &Workload::agent_kind), field("version", &Workload::version),
                        field("image", &Workload::image), field("replicas", &Workload::replicas).defaulted(),
                        field("labels", &Workload::labels).defaulted().skip_empty(),
                        field("podAnnotations", &Workload::pod_annotations).defaulted().skip_empty(),
                        field("ports", &Workload::ports).defaulted().skip_empty(),
                        field("resources", &Workload::resources), field("persistence", &Workload::persistence),
                        field("volumes", &Workload::volumes).defaulted().skip_empty(),
                        field("maxUnavailable", &Workload::max_unavailable),
                        field("nodeSelector", &Workload::node_selector).defaulted().skip_empty(),
                        field("tolerations", &Workload::tolerations).defaulted().skip_empty(),
                        field("priorityClassName", &Workload::priority_class_name),
                        field("topologySpread", &Workload::topology_spread).defaulted().skip_empty(),
                        field("env", &Workload::env).defaulted().skip_empty(),
                        field("podMonitor", &Workload::pod_monitor))
        .deny_unknown_keys();
  }
  // The defaulted == compares the members in declaration order and recurses into every nested
  // record, so each nested type needs its own ==.
  friend bool operator==(const Workload&, const Workload&) = default;
};

}  // namespace mvd::spec
