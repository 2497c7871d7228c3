/*
 * Writes a decoded spec document as canonical text: apiVersion and kind as plain entries, then a
 * [metadata] table in kMetadataOrder, then the spec table in the order listed for its kind name,
 * then the trailing comments. A CanonicalWriter built from the document's comments does the
 * writing and places kept comments by the path of the entry they belong to. Kind names are looked
 * up in a fixed table, so a kind missing from it is written with no key order.
 */
#include "spec/canonical/document.h"

#include <utility>

#include "spec/canonical/toml_table.h"

namespace mvd::spec {
namespace {

// Each list gives the order in which one kind's spec keys are written; the kind table below ties
// it to its name.
constexpr std::string_view kLayerOrder[] = {
    "precedence", "agentKind",      "agentVersions", "routes",      "selector",  "tags",
    "tagsFromLabels", "upgradeTo", "useDefaults",   "uses",        "instances"};
constexpr std::string_view kRouteOrder[] = {"agentKind", "usableBy", "output"};
constexpr std::string_view kSecretOrder[] = {"minAssurance", "grant", "constraints", "source"};
constexpr std::string_view kJourneyOrder[] = {"interval", "timeout",  "selector", "browser",
                                              "desktop",  "evidence", "secrets",  "script"};
constexpr std::string_view kUsageOrder[] = {"selector", "interval", "port",
                                            "apps",     "web",      "products"};
constexpr std::string_view kWorkloadOrder[] = {
    "connector",  "agentKind",  "version",        "image",         "replicas",
    "labels",     "podAnnotations", "ports",      "resources",     "persistence",
    "volumes",    "maxUnavailable", "nodeSelector", "tolerations", "priorityClassName",
    "topologySpread", "env",    "podMonitor"};
constexpr std::string_view kRolloutOrder[] = {"appliesTo", "stages", "guardrails"};
constexpr std::string_view kApprovalOrder[] = {"anyHost", "requireExternalRef",
                                               "externalRefPattern"};
constexpr std::string_view kSettingsOrder[] = {
    "projectedLabels", "hostTag",        "watchInterval",    "pollTimeout",
    "upgradeSourceUri", "heartbeat",     "status",           "metricLabels",
    "failedRunsKept",  "passedRunsKept", "statusEvents",     "agentLogs",
    "secretDeliveries", "artifactsUnreferenced", "silentAgents", "diagnostics",
    "defaultModel",    "promptAddendum", "mcp",              "labels",
    "requiredTags",    "requiredAnyTags", "forbiddenTags",   "forbiddenAlertLabels"};
constexpr std::string_view kPlacementOrder[] = {"among", "count", "spread", "label", "grace"};
constexpr std::string_view kTemplateOrder[] = {"agentKind", "usableBy",  "useTag",
                                               "params",    "instances", "alerts"};
constexpr std::string_view kTargetsOrder[] = {"usableBy", "key",    "attrs",
                                              "max",      "limits", "source"};
constexpr std::string_view kPipelineOrder[] = {"layer",    "inputs",   "source",
                                               "profile",  "url",      "username",
                                               "password", "usableBy", "senders"};
constexpr std::string_view kAttachmentOrder[] = {"pipeline", "input", "selector",
                                                 "measurements", "enabled"};

// A new kind needs both its order list and an entry here, because spec_key_order finds nothing for
// a name not listed.
constexpr std::pair<std::string_view, KeyOrder> kKindOrders[] = {
    {"Layer", kLayerOrder},         {"Route", kRouteOrder},
    {"Secret", kSecretOrder},       {"Journey", kJourneyOrder},
    {"Usage", kUsageOrder},         {"Workload", kWorkloadOrder},
    {"RolloutPolicy", kRolloutOrder}, {"ApprovalPolicy", kApprovalOrder},
    {"Settings", kSettingsOrder},   {"Placement", kPlacementOrder},
    {"Template", kTemplateOrder},   {"Targets", kTargetsOrder},
    {"Pipeline", kPipelineOrder},   {"Attachment", kAttachmentOrder},
};

}  // namespace

// The comparison is exact and case-sensitive over the table, so "Layer" yields kLayerOrder and
// "layer" yields nothing.
std::optional<KeyOrder> spec_key_order(std::string_view kind_name) {
  for (const auto& [name, order] : kKindOrders) {
    if (name == kind_name) return order;
  }
  return std::nullopt;
}

std::string write_canonical_spec(const base::Json& document, std::string_view kind_name,
                                 const SpecComments& comments) {
  CanonicalWriter writer(comments);
  // A document that is not an object gives the empty text, and its trailing comments are not
  // written either.
  if (!document.is_object()) return {};
  // The two keys are written in this fixed order whatever their order in the document, each under
  // a one-segment comment path; an absent one is skipped.
  for (std::string key : {"apiVersion", "kind"}) {
    if (auto it = document.find(key); it != document.end()) {
      writer.write_key_value({key}, key, write_canonical_value(*it));
    }
  }

  // A metadata or spec member that is not an object is left out entirely, header and comments
  // alike.
  if (auto it = document.find("metadata"); it != document.end() && it->is_object()) {
    CommentPath header{"metadata"}, path{"metadata"};
    writer.ensure_blank_line();
    writer.write_before(path);
    writer.write_line("[metadata]");
    writer.write_table(header, path, *it, KeyOrder(kMetadataOrder), false);
  }

  if (auto it = document.find("spec"); it != document.end() && it->is_object()) {
    CommentPath header{"spec"}, path{"spec"};
    writer.ensure_blank_line();
    writer.write_before(path);
    // all_deferred holds only when spec has entries and is_deferred holds for every one of them;
    // then no [spec] line is written, though comments above spec still are. An empty spec gives
    // false, so it is written as a bare [spec] header.
    bool all_deferred = !it->empty();
    for (const auto& [key, value] : it->items()) {
      if (!is_deferred(path, key, value, false)) all_deferred = false;
    }
    if (!all_deferred) writer.write_line("[spec]");
    writer.write_table(header, path, *it, spec_key_order(kind_name), false);
  }

  // Trailing comments follow a blank line, one written line each.
  if (!comments.trailing.empty()) {
    writer.ensure_blank_line();
    for (const auto& line : comments.trailing) writer.write_line(line);
  }
  return writer.take();
}

}  // namespace mvd::spec
