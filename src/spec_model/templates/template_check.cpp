/*
 * Checks a Template object in this order: its parameters, its instances and the references in
 * their options, its useTag, and its alerts. TemplateCheck holds the template, whether it is a
 * telegraf template, and one Findings bound to the path. run calls the four checks in sequence, so
 * the diagnostics keep that order. The parameter check also fills the set of marker fields. Alerts
 * are examined only for telegraf templates with a useTag, and each alert's rule is rendered and
 * parsed as PromQL.
 */
#include "spec_model/templates/template_check.h"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "core/duration.h"
#include "spec_model/templates/alert_promql.h"
#include "spec_model/templates/name_shapes.h"
#include "spec_model/templates/reference_tables.h"
#include "spec_model/templates/template_params.h"
#include "spec_model/validate/findings.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

// The template's own name and version are not known to a single document; alerts are
// rendered with stand-ins to see whether their rules parse.
constexpr std::string_view kRenderName = "t";
constexpr std::string_view kRenderVersion = "v";

std::string_view param_type_name(ParamType type) { return enum_names(ParamType{})[static_cast<std::size_t>(type)]; }

bool is_numeric_type(ParamType type) { return type == ParamType::integer || type == ParamType::number; }

// Splits on every dot and keeps empty parts: "a.b.c" gives three parts, "a..b" gives a, an empty
// part and b, and a key with no dot gives itself.
std::vector<std::string_view> split_key(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (auto dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', start)) {
    parts.push_back(key.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(key.substr(start));
  return parts;
}

class TemplateCheck {
 public:
  TemplateCheck(std::string_view path, const Template& tmpl, std::vector<Diagnostic>& list)
      : findings_(path, list), tmpl_(tmpl), telegraf_(tmpl.agent_kind == core::AgentKind::Telegraf) {}

  void run() {
    check_params();
    check_instances();
    check_use_tag();
    check_alerts();
  }

 private:
  void check_params() {
    for (const auto& [name, param] : tmpl_.params) {
      const auto location = fmt::format("spec.params.{}", name);
      if (!is_param_name(name)) {
        findings_.add("template.param_name",
                      fmt::format("parameter name {} must match [A-Za-z][A-Za-z0-9_]*", base::quoted(name)), location);
      }
      // A default is checked against the parameter's own type and values, and a required parameter
      // with any default is reported as well.
      if (param.default_value) {
        if (auto message = check_param_value(param, *param.default_value)) {
          findings_.add("template.param_default", fmt::format("default of {}: {}", name, *message), location);
        }
        if (param.required) {
          findings_.add("template.param_default", fmt::format("parameter {} is required and has a default", name),
                        location);
        }
      }
      if (!param.values.empty() && param.type != ParamType::string) {
        findings_.add("template.param_values", fmt::format("values are for string parameters ({})", name), location);
      }
      if (param.alert) {
        if (!is_numeric_type(param.type)) {
          findings_.add("template.alert_param", fmt::format("alert parameter {} must be an integer or number", name),
                        location);
        }
        if (!telegraf_) findings_.add("template.alerts_telegraf", "alert parameters are for telegraf templates", location);
        // Each alert parameter becomes a marker series named by its snake-case word; two
        // words alike, or the applied series' own word, would mix their values.
        if (!marker_fields_.insert(camel_to_snake(name)).second) {
          findings_.add("template.alert_param",
                        fmt::format("alert parameter {} repeats or reserves a marker field", name), location);
        }
      }
    }
  }

  void check_instances() {
    if (tmpl_.instances.empty()) {
      findings_.add("template.no_instances", "a template needs at least one instance", "spec.instances");
    }
    std::set<std::pair<std::string, std::string>> for_each_pairs;
    for (const auto& [key, instance] : tmpl_.instances) {
      const auto location = fmt::format("spec.instances.{}", base::quoted(key));
      // An invalid key skips the remaining checks for this instance, including its forEach and
      // references.
      if (auto message = check_instance_key(tmpl_.agent_kind, key)) {
        findings_.add("spec.instance_key", std::move(*message), location);
        continue;
      }
      const auto parts = split_key(key);
      // front() always exists, because split_key returns at least one part.
      if (parts.front() == "settings") {
        findings_.add("template.settings", "templates hold no settings instances", location);
      }
      const bool named_components =
          tmpl_.agent_kind == core::AgentKind::Vector || tmpl_.agent_kind == core::AgentKind::Logstash;
      // Vector and logstash instances need exactly three parts: section, type and name.
      if (named_components && parts.size() != 3) {
        findings_.add("template.vector_name",
                      fmt::format("{}: {} template instances are named (<section>.<type>.<name>), the name joins "
                                  "the component id",
                                  key, tmpl_.agent_kind.name()),
                      location);
      }
      // Only the third part is checked, so "marker" in the section or type is not reserved, while
      // a name like "marker-a" is.
      if (parts.size() == 3 && (parts[2] == "marker" || parts[2].starts_with("marker-"))) {
        findings_.add("template.reserved_name",
                      fmt::format("{}: instance names marker and marker-\u2026 are reserved", key), location);
      }
      if (instance.for_each) check_for_each(key, *instance.for_each, location, for_each_pairs);

      // References are collected as plain messages, and each becomes a finding at this instance's
      // location.
      std::vector<std::string> messages;
      const base::Json options = json_table_to_json(instance.instance.options);
      check_template_references(options, ReferenceContext{tmpl_, key, instance, telegraf_, messages});
      for (auto& message : messages) findings_.add("template.reference", std::move(message), location);
    }
    // The rendered rules join on one forEach tag; two different ones could not both hold.
    if (for_each_pairs.size() > 1) {
      // Only tagged forEach entries add pairs. Two instances with the same parameter and tag give
      // one pair and pass; any second distinct pair gives a single finding.
      findings_.add("template.for_each", "every tagged forEach of a template names the same parameter and tag",
                    "spec.instances");
    }
  }

  void check_for_each(std::string_view key, const ForEach& for_each, const std::string& location,
                      std::set<std::pair<std::string, std::string>>& pairs) {
    const auto param = tmpl_.params.find(for_each.param);
    // An unknown parameter and a non-list parameter are each reported for this instance, and the
    // tag checks below still run.
    if (param == tmpl_.params.end()) {
      findings_.add("template.unknown_param",
                    fmt::format("{}: forEach names no parameter {}", key, base::quoted(for_each.param)), location);
    } else if (param->second.type != ParamType::list) {
      findings_.add("template.for_each", fmt::format("{}: forEach parameter {} is not a list", key, for_each.param),
                    location);
    }
    if (!for_each.tag) return;
    const auto& tag = *for_each.tag;
    if (!telegraf_) findings_.add("template.tags_telegraf", "forEach tags are for telegraf templates", location);
    // The tag must be a valid tag key outside the reserved labels, and it must differ from the
    // template's useTag.
    if (!is_unreserved_tag(tag) || (tmpl_.use_tag && tag == *tmpl_.use_tag)) {
      findings_.add("template.tag", fmt::format("{}: invalid or reserved forEach tag {}", key, base::quoted(tag)),
                    location);
    }
    // The pair is recorded even when the tag was reported above, so it still counts toward the
    // one-pair rule.
    pairs.emplace(for_each.param, tag);
  }

  void check_use_tag() {
    if (!tmpl_.use_tag) return;
    if (!telegraf_) findings_.add("template.tags_telegraf", "useTag is for telegraf templates", "spec.useTag");
    if (!is_unreserved_tag(*tmpl_.use_tag)) {
      findings_.add("template.tag", fmt::format("invalid or reserved useTag {}", base::quoted(*tmpl_.use_tag)),
                    "spec.useTag");
    }
  }

  void check_alerts() {
    if (tmpl_.alerts.empty()) return;
    // Outside telegraf, one finding covers all alerts and no alert is examined.
    if (!telegraf_) {
      findings_.add("template.alerts_telegraf", "alerts are for telegraf templates", "spec.alerts");
      return;
    }
    // Without useTag, no alert is examined either.
    if (!tmpl_.use_tag) {
      findings_.add("template.use_tag", "a template with alerts sets useTag: its alerts tell the uses apart by it",
                    "spec.useTag");
      return;
    }
    for (const auto& [name, alert] : tmpl_.alerts) check_alert(name, alert);
  }

  void check_alert(const std::string& name, const Alert& alert) {
    const auto location = fmt::format("spec.alerts.{}", name);
    if (!is_alert_name(name)) {
      findings_.add("template.alert_name", fmt::format("alert name {} must match [A-Z][A-Za-z0-9_]*", base::quoted(name)),
                    location);
    }
    // Exactly one of expr and absent is allowed; both or neither stops this alert's remaining
    // checks.
    if (alert.expr.has_value() == alert.absent.has_value()) {
      findings_.add("template.alert", fmt::format("alert {} has either expr or absent", name), location);
      return;
    }
    // window and for are checked alike, each reported at its own sub-location.
    for (const auto& [field, text] : {std::pair<std::string_view, const std::string&>{"window", alert.window},
                                      std::pair<std::string_view, const std::string&>{"for", alert.for_duration}}) {
      if (!core::parse_duration(text)) {
        findings_.add("spec.invalid_duration", fmt::format("alert {}: invalid {} {}", name, field, base::quoted(text)),
                      fmt::format("{}.{}", location, field));
      }
    }
    for (const auto& [key, value] : alert.labels) {
      if (!is_tag_key(key)) {
        findings_.add("template.alert_label", fmt::format("alert {}: invalid label {}", name, base::quoted(key)),
                      location);
      }
    }
    if (alert.expr) {
      // Every reference is checked, repeats included, so an expression that uses $param.limit
      // twice with no such alert parameter gets two findings.
      for (const auto& param : collect_param_refs(*alert.expr)) {
        const auto it = tmpl_.params.find(param);
        if (it == tmpl_.params.end() || !it->second.alert) {
          findings_.add("template.alert_param", fmt::format("alert {}: $param.{} is no alert parameter", name, param),
                        location);
        }
      }
    }
    // The rule is rendered with a fixed template name and version and then parsed, so any shape
    // error in the expression or its rendering surfaces here.
    if (auto message = check_promql(render_alert_promql(kRenderName, kRenderVersion, tmpl_, alert))) {
      findings_.add("template.promql", fmt::format("alert {}: {}", name, *message), location);
    }
  }

  Findings findings_;
  const Template& tmpl_;
  bool telegraf_;
  // Seeded with applied, so no alert parameter can take that marker word.
  std::set<std::string> marker_fields_{"applied"};
};

}  // namespace

// Builds the checker as a temporary and runs it once; it holds references to tmpl and diagnostics
// only for this call.
void check_template(std::string_view path, const Template& tmpl, std::vector<Diagnostic>& diagnostics) {
  TemplateCheck(path, tmpl, diagnostics).run();
}

}  // namespace mvd::spec
