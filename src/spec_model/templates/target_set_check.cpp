/*
 * Checks a Targets object in one pass. It classifies the source by which of connection, object and
 * hosts are set, and reports combinations and fields that do not fit that kind. It runs the
 * query-specific checks only for an Infoblox query, then checks the size limits and each
 * attribute's name and source text against the same kind. All findings go through one Findings
 * bound to the path and carry the spec location they concern.
 */
#include "spec_model/templates/target_set_check.h"

#include <fmt/format.h>

#include "base/text.h"
#include "core/glob.h"
#include "core/label_selector.h"
#include "spec_model/templates/target_names.h"
#include "spec_model/validate/findings.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

constexpr std::uint32_t kMaxRemovedPercent = 100;

// A source is an Infoblox query through a connection, rows pushed through a connection,
// or the platform's hosts; anything else is no source.
enum class SourceKind { query, pushes, hosts, invalid };

// Only three combinations are sources: a connection with an object is a query, a connection alone
// receives pushes, and hosts alone lists the platform's hosts. Hosts with a connection, or an
// object without a connection, is invalid.
SourceKind source_kind(const TargetSource& source) {
  const bool connection = source.connection.has_value();
  const bool object = source.object.has_value();
  const bool hosts = source.hosts.has_value();
  if (connection && object && !hosts) return SourceKind::query;
  if (connection && !object && !hosts) return SourceKind::pushes;
  if (!connection && !object && hosts) return SourceKind::hosts;
  return SourceKind::invalid;
}

bool has_query_fields(const TargetSource& source) {
  return source.network_view || source.name || source.dns_view || !source.networks.empty() ||
         !source.network_attrs.empty();
}

std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// Nothing when an attribute's source text suits the source kind, else the text of the rule.
std::optional<std::string_view> attribute_value_problem(SourceKind kind, const TargetSource& source,
                                                        std::string_view value) {
  // With a record:host query, "extattrs.site" passes and "network.extattrs.site" fails. With
  // ipv4address both pass, with "extattrs." tried first.
  switch (kind) {
    case SourceKind::query:
      if (source.object == WapiObject::record_host) {
        const auto name = after(value, "extattrs.");
        if (name && is_valid_extattr_name(*name)) return std::nullopt;
        return "is not extattrs.<attribute>";
      } else {
        auto name = after(value, "extattrs.");
        if (!name) name = after(value, "network.extattrs.");
        if (name && is_valid_extattr_name(*name)) return std::nullopt;
        return "is not extattrs.<attribute> or network.extattrs.<attribute>";
      }
    case SourceKind::pushes:
      if (is_column_name(value)) return std::nullopt;
      return "is not a column name ([a-z][a-z0-9_]*)";
    case SourceKind::hosts: {
      const auto key = after(value, "labels.");
      if (key && core::check_label_key(*key)) return std::nullopt;
      return "is not labels.<label key>";
    }
    // An invalid source already has its own finding, so attribute texts are not judged against it.
    case SourceKind::invalid: break;
  }
  return std::nullopt;
}

void check_query(const TargetSource& source, Findings& findings) {
  constexpr auto code = "targets.query";
  if (source.object == WapiObject::record_host) {
    // networkView, networks and networkAttrs are ipv4address fields, so any of them beside
    // record:host gives one finding.
    if (source.network_view || !source.networks.empty() || !source.network_attrs.empty()) {
      findings.add(code, "networkView, networks and networkAttrs are for ipv4address", "spec.source");
    }
    if (!source.name) {
      findings.add(code, "record:host takes a name pattern", "spec.source");
    } else if (auto glob = core::compile_glob(*source.name); !glob) {
      findings.add(code, fmt::format("name {}: {}", base::quoted(*source.name), glob.error().message),
                   "spec.source.name");
    }
  } else {
    if (source.name || source.dns_view) findings.add(code, "name and dnsView are for record:host", "spec.source");
    // Exactly one of networks and networkAttrs is allowed: both empty and both set give the same
    // finding.
    if (source.networks.empty() == source.network_attrs.empty()) {
      findings.add(code, "ipv4address takes networks or networkAttrs", "spec.source");
    }
    for (const auto& network : source.networks) {
      if (!is_ipv4_network(network)) {
        findings.add(code, fmt::format("{} is not an IPv4 network in CIDR notation", base::quoted(network)),
                     "spec.source.networks");
      }
    }
    for (const auto& [key, value] : source.network_attrs) {
      if (!is_valid_extattr_name(key) || !is_extattr_value(value)) {
        findings.add(code, fmt::format("invalid extensible attribute {}", base::quoted(key)), "spec.source.networkAttrs");
      }
    }
  }
  // Both views are checked whatever the object, after the object-specific findings.
  for (const auto* view : {&source.network_view, &source.dns_view}) {
    if (*view && !is_view_name(**view)) {
      findings.add(code, fmt::format("invalid view {}", base::quoted(**view)), "spec.source");
    }
  }
}

}  // namespace

void check_targets(std::string_view path, const Targets& targets, std::vector<Diagnostic>& diagnostics) {
  Findings findings(path, diagnostics);
  const auto& source = targets.source;
  const auto kind = source_kind(source);
  if (kind == SourceKind::invalid) {
    findings.add("targets.source", "source names a connection (with an Infoblox query or for pushes) or hosts, not both",
                 "spec.source");
  }
  // Query fields are reported only for pushes and hosts; an invalid source has its own finding
  // instead.
  if ((kind == SourceKind::pushes || kind == SourceKind::hosts) && has_query_fields(source)) {
    findings.add("targets.source", "query fields (networkView, networks, networkAttrs, name, dnsView) need an object",
                 "spec.source");
  }
  // The connection name is checked whenever it is present, even when the source kind is invalid.
  if (source.connection && !is_team_slug(*source.connection)) {
    findings.add("spec.invalid_name", fmt::format("invalid connection name {}", base::quoted(*source.connection)),
                 "spec.source.connection");
  }
  if (kind == SourceKind::query) check_query(source, findings);
  // max must lie in 1 to kMaxTargets (20000); both 0 and 20001 are reported.
  if (targets.max == 0 || targets.max > kMaxTargets) {
    findings.add("targets.max", fmt::format("max is 1 to {}", kMaxTargets), "spec.max");
  }
  // An unset removedPercent is not checked.
  if (targets.limits.removed_percent && *targets.limits.removed_percent > kMaxRemovedPercent) {
    findings.add("targets.limits", "removedPercent is at most 100", "spec.limits");
  }
  for (const auto& [name, value] : targets.attrs) {
    const auto location = fmt::format("spec.attrs.{}", name);
    if (!is_attribute_name(name)) {
      findings.add("targets.attr",
                   fmt::format("attribute {} must match [a-z][a-z0-9_]* and not be key, address or name",
                               base::quoted(name)),
                   location);
    }
    // The name and the source text are checked independently, so one attribute can yield two
    // findings.
    if (const auto problem = attribute_value_problem(kind, source, value)) {
      findings.add("targets.attr", fmt::format("attribute {}: {} {}", name, base::quoted(value), *problem), location);
    }
  }
}

}  // namespace mvd::spec
