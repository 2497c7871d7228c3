/*
 * Writes a decoded spec document as canonical text for a SpecKind: apiVersion and kind as plain
 * entries, then [metadata] in kMetadataOrder, then the spec table in the kind's key order, then
 * the trailing comments. The CanonicalWriter does the writing and looks kept comments up by each
 * entry's path, so the paths passed here must be the ones the comments were recorded under.
 */
#include "spec_model/canonical/document.h"


#include "spec_model/canonical/toml_table.h"

namespace mvd::spec {
namespace {

// The order each kind's spec keys are written in, chosen by spec_key_order.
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

}  // namespace

// Every listed SpecKind has an order; a value outside these cases gets a default-constructed
// KeyOrder.
KeyOrder spec_key_order(SpecKind kind) {
  switch (kind) {
    case SpecKind::Layer: return kLayerOrder;
    case SpecKind::Route: return kRouteOrder;
    case SpecKind::Secret: return kSecretOrder;
    case SpecKind::Journey: return kJourneyOrder;
    case SpecKind::Usage: return kUsageOrder;
    case SpecKind::Workload: return kWorkloadOrder;
    case SpecKind::RolloutPolicy: return kRolloutOrder;
    case SpecKind::ApprovalPolicy: return kApprovalOrder;
    case SpecKind::Settings: return kSettingsOrder;
    case SpecKind::Placement: return kPlacementOrder;
    case SpecKind::Template: return kTemplateOrder;
    case SpecKind::Targets: return kTargetsOrder;
    case SpecKind::Pipeline: return kPipelineOrder;
    case SpecKind::Attachment: return kAttachmentOrder;
  }
  return {};
}

std::string write_canonical_spec(const base::Json& document, SpecKind kind,
                                 const SpecComments& comments) {
  CanonicalWriter writer(comments);
  // A document that is not an object gives the empty text, trailing comments included.
  if (!document.is_object()) return {};
  // apiVersion comes before kind whatever their order in the document; an absent one is skipped,
  // and each is commented under its one-segment path.
  for (std::string key : {"apiVersion", "kind"}) {
    if (auto it = document.find(key); it != document.end()) {
      writer.write_key_value({key}, key, write_canonical_value(*it));
    }
  }

  // Metadata that is not an object is left out, header and comments alike.
  if (auto it = document.find("metadata"); it != document.end() && it->is_object()) {
    CommentPath header{"metadata"}, path{"metadata"};
    // ensure_blank_line adds nothing to empty text, so a document without apiVersion and kind
    // starts right at its comments and header.
    writer.ensure_blank_line();
    writer.write_before(path);
    // The header is written even for empty metadata.
    writer.write_line("[metadata]");
    writer.write_table(header, path, *it, KeyOrder(kMetadataOrder), false);
  }

  if (auto it = document.find("spec"); it != document.end() && it->is_object()) {
    CommentPath header{"spec"}, path{"spec"};
    writer.ensure_blank_line();
    writer.write_before(path);
    // As with any table: comments above spec keep its header, or they would move to
    // its first section when the text is read again.
    bool all_deferred = !it->empty() && !writer.has_before(path);
    // Any entry that is not deferred becomes a key = value line, which needs [spec] above it. An
    // empty spec always gets [spec]; a spec whose entries all go to sections of their own, with no
    // comments above it, gets none.
    for (const auto& [key, value] : it->items()) {
      if (!is_deferred(path, key, value, false)) all_deferred = false;
    }
    if (!all_deferred) writer.write_line("[spec]");
    writer.write_table(header, path, *it, spec_key_order(kind), false);
  }

  // Trailing comments go after a blank line, one line each.
  if (!comments.trailing.empty()) {
    writer.ensure_blank_line();
    for (const auto& line : comments.trailing) writer.write_line(line);
  }
  return writer.take();
}

}  // namespace mvd::spec
