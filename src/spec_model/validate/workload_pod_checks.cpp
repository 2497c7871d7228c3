/*
 * Checks the pod-level parts of a Workload spec in a fixed order, so their findings keep that
 * order: environment, pod monitor, resources, persistence, volumes, tolerations, then priority
 * class. Most optional members are checked only when present. Names and paths whose absence
 * matters are read as empty text and checked like any other value. Helpers such as
 * env_value_problem, projection_problem and volume_source_problem return the first problem as a
 * message or nullopt, and the caller turns it into one finding. The pod monitor check depends on
 * the port names that check_ports collected before this runs.
 */
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "spec_model/validate/k8s_predicates.h"
#include "spec_model/validate/workload_checks.h"

namespace mvd::spec {
namespace {

// A mount path may be none of these roots and may not lie under any of them.
constexpr std::string_view kForbiddenMountRoots[] = {"/etc/vector", "/var/lib/vector",
                                                     "/var/run/secrets", "/tmp"};
constexpr std::string_view kReservedVolumeNames[] = {"tmp", "data", "identity", "bootstrap"};
constexpr std::string_view kReservedEnvPrefixes[] = {"VECTOR_", "MAROVINDALE_", "LD_"};

// Exact, case-sensitive match against a fixed array.
template <std::size_t N>
bool is_one_of(std::string_view text, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

bool is_env_name(std::string_view name) {
  if (name.empty()) return false;
  // A letter or underscore first, then letters, digits and underscores: "_LOG_1" passes, while
  // "1LOG" and "LOG-LEVEL" fail.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

std::size_t count_present(const base::Json& table, std::initializer_list<std::string_view> keys) {
  std::size_t count = 0;
  // Counts keys that are present, whatever their value. Callers compare the count with 1 to
  // require exactly one of a set.
  for (auto key : keys) count += member(table, key) != nullptr;
  return count;
}

// The first problem of an env entry's value, if any.
std::optional<std::string> env_value_problem(const base::Json& entry) {
  const auto* value = member(entry, "value");
  const auto* from = member(entry, "valueFrom");
  // The checks go in order and stop at the first problem: neither or both of value and valueFrom
  // first, then the source inside valueFrom.
  if (!value && !from) return "names value or valueFrom";
  if (value && from) return "names value or valueFrom, not both";
  // A plain value is accepted without being looked at.
  if (!from) return std::nullopt;
  if (count_present(*from, {"configMapKeyRef", "secretKeyRef", "fieldRef", "resourceFieldRef"}) != 1) {
    return "valueFrom names exactly one of configMapKeyRef, secretKeyRef, fieldRef, resourceFieldRef";
  }
  // configMapKeyRef and secretKeyRef share one rule: a DNS object name and an object key.
  const auto* ref = member(*from, "configMapKeyRef");
  if (!ref) ref = member(*from, "secretKeyRef");
  if (ref) {
    const auto name = text_or_empty(*ref, "name");
    const auto key = text_or_empty(*ref, "key");
    if (!is_dns_name(name) || !is_object_key(key)) {
      return fmt::format("{}/{} is not an object name and key", base::quoted(name), base::quoted(key));
    }
    return std::nullopt;
  }
  if (const auto* field = member(*from, "fieldRef")) {
    const auto path = text_or_empty(*field, "fieldPath");
    if (!is_downward_api_field_path(path)) {
      return fmt::format("fieldRef {} is not a pod field of the downward API", base::quoted(path));
    }
    return std::nullopt;
  }
  // Dereferenced without a check because the count above is 1 and none of the other three sources
  // was present, so resourceFieldRef exists here.
  const auto& resource_ref = *member(*from, "resourceFieldRef");
  const auto resource = text_or_empty(resource_ref, "resource");
  const auto divisor = text_member(resource_ref, "divisor");
  // The divisor is optional, but when present it must be a quantity.
  if (!is_resource_quantity_key(resource) || (divisor && !is_quantity(*divisor))) {
    return fmt::format(
        "resourceFieldRef {}: limits or requests of cpu, memory, ephemeral-storage, a quantity as "
        "divisor",
        base::quoted(resource));
  }
  return std::nullopt;
}

void check_env(const base::Json& spec, Findings& findings) {
  std::set<std::string, std::less<>> names;
  for (const auto& entry : array_member(spec, "env")) {
    const auto name = text_or_empty(entry, "name");
    // emplace runs only for well-formed names, so a malformed name is neither recorded nor
    // compared for repeats.
    if (!is_env_name(name) || !names.emplace(name).second) {
      findings.add("workload.env",
                   fmt::format("env name {} must be a unique identifier", base::quoted(name)),
                   "spec.env");
    } else if (std::any_of(std::begin(kReservedEnvPrefixes), std::end(kReservedEnvPrefixes),
                           [&](auto prefix) { return name.starts_with(prefix); })) {
      // Reached only for a well-formed, first-seen name. Prefixes match case-sensitively, so
      // VECTOR_HOME is reserved but vector_home is not.
      findings.add("workload.env",
                   fmt::format("env name {}: VECTOR_*, MAROVINDALE_* and LD_* are reserved",
                               base::quoted(name)),
                   "spec.env");
    }
    // The value is checked even when the name was reported, so one entry can get two findings.
    if (auto problem = env_value_problem(entry)) {
      findings.add("workload.env", fmt::format("env {}: {}", base::quoted(name), *problem), "spec.env");
    }
  }
}

void check_pod_monitor(const base::Json& spec, const WorkloadNames& names, Findings& findings) {
  const auto* monitor = member(spec, "podMonitor");
  if (!monitor) return;
  const auto port = text_or_empty(*monitor, "port");
  // names.ports holds only port names that passed their rule, so naming an invalid or absent port
  // is reported here too.
  if (!names.ports.contains(port)) {
    findings.add("workload.pod_monitor",
                 fmt::format("podMonitor port {} is not one of the Workload's ports", base::quoted(port)),
                 "spec.podMonitor.port");
  }
  if (auto path = text_member(*monitor, "path");
      path && (path->empty() || path->front() != '/' || has_white_space(*path))) {
    findings.add("workload.pod_monitor", "podMonitor path is an absolute URL path",
                 "spec.podMonitor.path");
  }
  // Both fields are optional and share one rule, and the finding's field names whichever one
  // failed.
  for (std::string_view field : {"interval", "scrapeTimeout"}) {
    if (auto value = text_member(*monitor, field); value && !is_scrape_duration(*value)) {
      findings.add("workload.pod_monitor",
                   fmt::format("podMonitor {} {} is not a duration like 30s or 1m", field,
                               base::quoted(*value)),
                   fmt::format("spec.podMonitor.{}", field));
    }
  }
}

void check_resources(const base::Json& spec, Findings& findings) {
  const auto* resources = member(spec, "resources");
  if (!resources) return;
  for (std::string_view group : {"requests", "limits"}) {
    for (const auto& [key, value] : table_member(*resources, group).items()) {
      // Non-string values are checked as empty text. A resource key other than the three is
      // reported whatever its value.
      const auto text = value.is_string() ? value.get<std::string>() : std::string();
      const bool valid = (key == "cpu" || key == "memory" || key == "ephemeral-storage") &&
                         is_quantity(text);
      if (!valid) {
        findings.add("workload.resources",
                     fmt::format("{} = {}: cpu, memory or ephemeral-storage with a quantity", key,
                                 base::quoted(text)),
                     "spec.resources");
      }
    }
  }
}

void check_persistence(const base::Json& spec, Findings& findings) {
  const auto* persistence = member(spec, "persistence");
  if (!persistence) return;
  // A missing size is read as empty text and still checked as a quantity, while storageClass is
  // optional.
  const auto size = text_or_empty(*persistence, "size");
  if (!is_quantity(size)) {
    findings.add("workload.persistence", fmt::format("size {} is not a quantity", base::quoted(size)),
                 "spec.persistence.size");
  }
  if (auto storage_class = text_member(*persistence, "storageClass");
      storage_class && !is_dns_name(*storage_class)) {
    findings.add("workload.persistence", "storageClass is a DNS name",
                 "spec.persistence.storageClass");
  }
}

// The first problem of a projected source, if any.
std::optional<std::string> projection_problem(const base::Json& source) {
  // The source must name exactly one of the three, and the code below relies on that.
  if (count_present(source, {"configMap", "secret", "downwardAPI"}) != 1) {
    return "a projected source names exactly one of configMap, secret, downwardAPI";
  }
  const auto* object = member(source, "configMap");
  if (!object) object = member(source, "secret");
  if (object) {
    const auto name = text_or_empty(*object, "name");
    bool valid = is_dns_name(name);
    for (const auto& item : array_member(*object, "items")) {
      // valid only goes from true to false, so one bad item fails the whole source. An empty items
      // list leaves only the name to decide.
      valid = valid && is_object_key(text_or_empty(item, "key")) &&
              is_relative_subpath(text_or_empty(item, "path"));
    }
    if (!valid) {
      return fmt::format("projected {}: an object name, keys and relative paths without ..",
                         base::quoted(name));
    }
    return std::nullopt;
  }
  // Dereferenced without a check because exactly one of the three is present and neither configMap
  // nor secret was, leaving downwardAPI.
  const auto& items = array_member(*member(source, "downwardAPI"), "items");
  // Unlike configMap and secret items, a downwardAPI projection needs at least one item.
  bool valid = !items.empty();
  for (const auto& item : items) {
    valid = valid && is_relative_subpath(text_or_empty(item, "path")) &&
            is_projected_metadata_field(text_or_empty(item, "fieldPath"));
  }
  if (!valid) {
    return "projected downwardAPI: relative paths and metadata fields (name, namespace, uid, "
           "labels, annotations)";
  }
  return std::nullopt;
}

std::optional<std::string> volume_source_problem(const base::Json& volume) {
  // emptyDir and projected are looked at independently, and an emptyDir problem is returned first.
  // Having both present is caught by the exactly-one count in check_volumes.
  if (const auto* empty_dir = member(volume, "emptyDir")) {
    if (auto limit = text_member(*empty_dir, "sizeLimit"); limit && !is_quantity(*limit)) {
      return "emptyDir sizeLimit is not a quantity";
    }
    if (auto medium = text_member(*empty_dir, "medium"); medium && *medium != "Memory") {
      return "emptyDir medium is Memory or left out";
    }
  }
  if (const auto* projected = member(volume, "projected")) {
    const auto& sources = array_member(*projected, "sources");
    // Returns the problem of the first failing source, and later sources are not looked at.
    if (sources.empty()) return "projected has no sources";
    for (const auto& source : sources) {
      if (auto problem = projection_problem(source)) return problem;
    }
  }
  return std::nullopt;
}

bool is_valid_mount_path(std::string_view path) {
  // Any "..", even inside a segment name, rejects the path.
  if (path.empty() || path.front() != '/' || path.find("..") != std::string_view::npos) return false;
  for (auto root : kForbiddenMountRoots) {
    if (path == root) return false;
    // The character after a root must be a slash, so /tmp and /tmp/cache are refused while
    // /tmpdata is allowed.
    if (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/') return false;
  }
  return true;
}

void check_volumes(const base::Json& spec, Findings& findings) {
  std::set<std::string, std::less<>> names;
  for (const auto& volume : array_member(spec, "volumes")) {
    const auto name = text_or_empty(volume, "name");
    const auto quoted_name = base::quoted(name);
    // emplace is reached only when the name is a label and not reserved, so repeats are tracked
    // among such names alone.
    if (!is_dns_label(name, 63) || is_one_of(name, kReservedVolumeNames) ||
        !names.emplace(name).second) {
      findings.add("workload.volume",
                   fmt::format("volume name {} is reserved, repeated or no DNS label", quoted_name),
                   "spec.volumes");
    }
    // Each rule here reports separately, so one volume can collect several findings.
    if (count_present(volume, {"configMap", "secret", "persistentVolumeClaim", "emptyDir",
                               "projected"}) != 1) {
      findings.add("workload.volume",
                   fmt::format("volume {} names exactly one of configMap, secret, "
                               "persistentVolumeClaim, emptyDir, projected",
                               quoted_name),
                   "spec.volumes");
    }
    if (auto problem = volume_source_problem(volume)) {
      findings.add("workload.volume", fmt::format("volume {}: {}", quoted_name, *problem),
                   "spec.volumes");
    }
    for (std::string_view source : {"configMap", "secret", "persistentVolumeClaim"}) {
      // Applies where the source reads as text. The loop stops after the first bad name, giving at
      // most one such finding per volume.
      if (auto object = text_member(volume, source); object && !is_dns_name(*object)) {
        findings.add("workload.volume",
                     fmt::format("volume {}: the object is a DNS name", quoted_name), "spec.volumes");
        break;
      }
    }
    const auto mount_path = text_or_empty(volume, "mountPath");
    // A missing mountPath is read as empty text and fails, because empty paths are rejected.
    if (!is_valid_mount_path(mount_path)) {
      findings.add("workload.volume",
                   fmt::format("mountPath {} must be absolute and outside {}", base::quoted(mount_path),
                               fmt::join(kForbiddenMountRoots, ", ")),
                   "spec.volumes");
    }
  }
}

void check_tolerations(const base::Json& spec, Findings& findings) {
  for (const auto& toleration : array_member(spec, "tolerations")) {
    const auto op = text_member(toleration, "operator");
    const auto effect = text_member(toleration, "effect");
    // Both fields are optional. A toleration with a bad operator and a bad effect still gets only
    // one finding.
    const bool bad_operator = op && *op != "Equal" && *op != "Exists";
    const bool bad_effect =
        effect && *effect != "NoSchedule" && *effect != "PreferNoSchedule" && *effect != "NoExecute";
    if (bad_operator || bad_effect) {
      findings.add("workload.toleration",
                   "a toleration's operator is Equal or Exists, its effect NoSchedule, "
                   "PreferNoSchedule or NoExecute",
                   "spec.tolerations");
    }
  }
}

}  // namespace

void check_workload_pod(const base::Json& spec, const WorkloadNames& names, Findings& findings) {
  check_env(spec, findings);
  check_pod_monitor(spec, names, findings);
  check_resources(spec, findings);
  check_persistence(spec, findings);
  check_volumes(spec, findings);
  check_tolerations(spec, findings);
  // Checked last, so its finding follows those of the sub-checks.
  if (auto priority = text_member(spec, "priorityClassName"); priority && !is_dns_name(*priority)) {
    findings.add("workload.priority_class", "priorityClassName is a DNS name",
                 "spec.priorityClassName");
  }
}

}  // namespace mvd::spec
