/*
 * Validates a Workload spec: its own fields, labels, pod annotations, ports with their routes and
 * topology spread, then hands over to check_workload_pod for the pod-level rules. check_ports
 * fills a WorkloadNames with port and route names, which is then passed on. That means check_ports
 * must run before check_workload_pod, whose pod monitor check looks up its port there. A fresh
 * WorkloadNames per call keeps uniqueness scoped to one Workload. has_white_space is shared with
 * the pod checks.
 */
#include "spec_model/validate/workload_checks.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/label_selector.h"
#include "spec_model/objects/semver.h"
#include "spec_model/validate/k8s_predicates.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

// A derived route name is the workload name, a hyphen and the port name. With 52 and 15 characters
// that makes 68, more than the 63 the route rule allows, so a derived name can still fail.
constexpr std::size_t kMaxWorkloadNameLength = 52;
constexpr std::size_t kMaxPortNameLength = 15;
constexpr std::size_t kMaxRouteNameLength = 63;
constexpr std::uint64_t kMaxReplicas = 100;
constexpr std::uint64_t kVectorApiPort = 8686;
constexpr std::uint64_t kMaxSkew = 10;

// Splits at the first slash: "prod-1/logging" checks "prod-1" as a DNS name and "logging" as a DNS
// label of at most 63 characters. Text without a slash, including empty text, fails.
bool is_valid_connector(std::string_view connector) {
  const auto slash = connector.find('/');
  if (slash == std::string_view::npos) return false;
  return is_dns_name(connector.substr(0, slash)) &&
         is_dns_label(connector.substr(slash + 1), 63);
}

bool is_valid_image(std::string_view image) {
  // Rejects empty text and any space, colon or at sign, so neither a tag nor a digest can be
  // appended.
  return !image.empty() && image.find_first_of(" :@") == std::string_view::npos;
}

std::uint64_t unsigned_member(const base::Json& table, std::string_view key, std::uint64_t fallback) {
  // An empty result from count_member becomes the given default.
  return count_member(table, key).value_or(fallback);
}

void check_labels(const base::Json& spec, Findings& findings) {
  const auto& labels = table_member(spec, "labels");
  for (const auto& [key, value] : labels.items()) {
    // The k8s. prefix check and the validity check run as separate passes. A key can get a finding
    // from each, and all prefix findings come before the validity findings.
    if (key.starts_with("k8s.")) {
      findings.add("workload.labels",
                   fmt::format("label {}: k8s.* labels come from the connector", base::quoted(key)),
                   "spec.labels");
    }
  }
  for (const auto& [key, value] : labels.items()) {
    if (!is_valid_label(key, value)) {
      findings.add("workload.labels", fmt::format("invalid label {}", base::quoted(key)),
                   "spec.labels");
    }
  }
}

void check_annotations(const base::Json& spec, Findings& findings) {
  for (const auto& [key, value] : table_member(spec, "podAnnotations").items()) {
    // Reserved keys are looked for only among well-formed keys, so a malformed key gets just the
    // first finding.
    if (!core::check_label_key(key)) {
      findings.add("workload.pod_annotations",
                   fmt::format("annotation {} is not a key like example.com/name", base::quoted(key)),
                   "spec.podAnnotations");
    } else if (is_reserved_annotation_key(key)) {
      findings.add("workload.pod_annotations",
                   fmt::format("annotation {} is the connector's or changes the pods' security profile",
                               base::quoted(key)),
                   "spec.podAnnotations");
    }
  }
}

void check_ports(std::string_view workload_name, const base::Json& spec, WorkloadNames& names,
                 Findings& findings) {
  // Computed once so each route can tell whether its derived name inherits a bad workload name.
  const bool workload_name_valid = is_dns_label(workload_name, kMaxWorkloadNameLength);
  for (const auto& port : array_member(spec, "ports")) {
    const auto name = text_or_empty(port, "name");
    // emplace runs only when the name passes is_dns_label, so names.ports holds only valid names
    // for the pod monitor check to look up.
    if (!is_dns_label(name, kMaxPortNameLength) || !names.ports.emplace(name).second) {
      findings.add("workload.port",
                   fmt::format("port name {} must be a unique DNS label of at most 15 characters",
                               base::quoted(name)),
                   "spec.ports");
    }
    const auto number = unsigned_member(port, "port", 0);
    // A missing port number falls back to 0 and is reported like an explicit 0.
    if (number == 0 || number == kVectorApiPort) {
      findings.add("workload.port",
                   fmt::format("port {} is not available (8686 is the Vector API's)", number),
                   "spec.ports");
    }
    const auto& routes = array_member(port, "routes");
    // A missing protocol passes and TCP always passes. UDP passes only when the port has no
    // routes.
    if (auto protocol = text_member(port, "protocol");
        protocol && *protocol != "TCP" && !(*protocol == "UDP" && routes.empty())) {
      findings.add("workload.port",
                   fmt::format("protocol {}: TCP, or UDP without routes", base::quoted(*protocol)),
                   "spec.ports");
    }
    for (const auto& route : routes) {
      const auto given = text_member(route, "name");
      const std::string effective =
          given ? std::string(*given) : fmt::format("{}-{}", workload_name, name);
      // A derived name is as bad as the workload name, which has its own finding already.
      const bool passes = is_dns_label(effective, kMaxRouteNameLength) ||
                          (!given && !workload_name_valid);
      // insert runs only when the name passed or was excused, so names.routes holds those
      // effective names, and a repeat of one is reported as not unique.
      if (!passes || !names.routes.insert(effective).second) {
        findings.add("workload.route",
                     fmt::format("route name {} must be a unique DNS label of at most 63 characters",
                                 base::quoted(effective)),
                     "spec.ports");
      }
      // The host is optional, but when present it must be a DNS name.
      if (auto host = text_member(route, "host"); host && !is_dns_name(*host)) {
        findings.add("workload.route",
                     fmt::format("route host {} is not a DNS name", base::quoted(*host)), "spec.ports");
      }
    }
  }
}

void check_topology_spread(const base::Json& spec, Findings& findings) {
  for (const auto& entry : array_member(spec, "topologySpread")) {
    const auto key = text_or_empty(entry, "topologyKey");
    // A missing maxSkew defaults to 1, which is valid, and whenUnsatisfiable may be left out.
    const auto skew = unsigned_member(entry, "maxSkew", 1);
    const auto when = text_member(entry, "whenUnsatisfiable");
    const bool valid = core::check_label_key(key) && skew >= 1 && skew <= kMaxSkew &&
                       (!when || *when == "ScheduleAnyway" || *when == "DoNotSchedule");
    if (!valid) {
      findings.add("workload.topology_spread",
                   fmt::format("topologySpread {}: a label key, maxSkew 1 to 10, whenUnsatisfiable "
                               "ScheduleAnyway or DoNotSchedule",
                               base::quoted(key)),
                   "spec.topologySpread");
    }
  }
}

}  // namespace

bool has_white_space(std::string_view text) {
  // The loop has no step of its own. It relies on decode_utf8_at to move pos past each character
  // it decodes.
  for (std::size_t pos = 0; pos < text.size();) {
    if (base::is_white_space(base::decode_utf8_at(text, pos))) return true;
  }
  return false;
}

void check_workload(std::string_view workload_name, const base::Json& spec, Findings& findings) {
  if (!is_dns_label(workload_name, kMaxWorkloadNameLength)) {
    findings.add("workload.name", "a Workload's name is a DNS label of at most 52 characters",
                 "metadata.name");
  }
  const auto connector = text_or_empty(spec, "connector");
  if (!is_valid_connector(connector)) {
    findings.add("workload.connector",
                 fmt::format("connector {} is not <cluster>/<namespace>", base::quoted(connector)),
                 "spec.connector");
  }
  // A missing agentKind is read as empty text and reported.
  if (text_or_empty(spec, "agentKind") != "vector") {
    findings.add("workload.agent_kind", "Workloads run Vector", "spec.agentKind");
  }
  const auto version = text_or_empty(spec, "version");
  // Besides parsing as a loose version, the text may hold no Unicode white space anywhere.
  if (!parse_loose_version(version) || has_white_space(version)) {
    findings.add("workload.version",
                 fmt::format("version {} is not a Vector version", base::quoted(version)),
                 "spec.version");
  }
  if (auto image = text_member(spec, "image"); image && !is_valid_image(*image)) {
    findings.add("workload.image", "image is a repository without tag or digest", "spec.image");
  }
  // A missing replicas count defaults to 1. Only values above 100 are reported, so zero passes
  // this rule.
  if (unsigned_member(spec, "replicas", 1) > kMaxReplicas) {
    findings.add("workload.replicas", "replicas is at most 100", "spec.replicas");
  }
  check_labels(spec, findings);
  check_annotations(spec, findings);
  // Filled by check_ports and read by check_workload_pod, which is why their calls keep this
  // order.
  WorkloadNames names;
  check_ports(workload_name, spec, names, findings);
  check_topology_spread(spec, findings);
  check_workload_pod(spec, names, findings);
}

}  // namespace mvd::spec
