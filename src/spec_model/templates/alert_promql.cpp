/*
 * Renders an alert's PromQL so that its result is joined with the template's "applied" marker
 * series for the same template name and version. Parameter references in the alert are replaced
 * with their own marker vectors. An absent-style alert instead keeps applied series that have no
 * sample of the absent expression in the window. All joins use the label list from join_labels.
 * Text can also be checked with the PromQL parser, which gives its first problem.
 */
#include "spec_model/templates/alert_promql.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "spec_model/promql/parse.h"
#include "spec_model/templates/template_params.h"

namespace mvd::spec {
namespace {

constexpr std::string_view kParamPrefix = "$param.";
constexpr std::string_view kWindow = "$window";

// The labels the rendered vectors join on: host, the template's useTag, and the tag of the
// first instance (in key order) whose forEach carries one. Never deduplicated.
std::string join_labels(const Template& tmpl) {
  // With useTag "region" and an instance whose forEach tag is "disk", the result is "host, region,
  // disk".
  std::string labels = "host";
  if (tmpl.use_tag) labels += ", " + *tmpl.use_tag;
  for (const auto& [key, instance] : tmpl.instances) {
    if (instance.for_each && instance.for_each->tag) {
      labels += ", " + *instance.for_each->tag;
      break;
    }
  }
  return labels;
}

std::string marker_vector(std::string_view labels, std::string_view word, std::string_view selector,
                          std::string_view window) {
  // The marker series name is kMarkerPrefix, an underscore, then word. For labels "host", word
  // "applied" and window "5m", this gives max by (host) (max_over_time(<prefix>_applied{…}[5m])).
  return fmt::format("max by ({}) (max_over_time({}_{}{}[{}]))", labels, kMarkerPrefix, word, selector, window);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  // Replaces non-overlapping matches from left to right; replaced text is not searched again.
  for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, pos)) {
    out.append(text.substr(pos, found - pos));
    out.append(to);
    pos = found + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string render_alert_promql(std::string_view template_name, std::string_view version, const Template& tmpl,
                                const Alert& alert) {
  const auto labels = join_labels(tmpl);
  const auto selector = fmt::format("{{template={},template_version={}}}", quote_label_value(template_name),
                                    quote_label_value(version));
  const auto& window = alert.window;
  const auto applied = marker_vector(labels, "applied", selector, window);
  if (alert.absent) {
    // Keeps the applied markers for label sets that have no sample of the absent expression within
    // the window.
    return fmt::format("{}\nunless on ({}) max_over_time({}[{}])", applied, labels, *alert.absent, window);
  }
  // $window is replaced before parameter references are looked up. An alert with neither expr nor
  // absent renders an empty expression.
  auto expr = replace_all(alert.expr.value_or(""), kWindow, window);
  // The k-th reference is replaced in the k-th step: each step takes the first reference
  // left, which is the next one in order.
  for (const auto& name : collect_param_refs(expr)) {
    const auto reference = fmt::format("{}{}", kParamPrefix, name);
    const auto found = expr.find(reference);
    if (found == std::string::npos) continue;
    // The marker's word is the parameter name run through camel_to_snake, and the vector is joined
    // on labels with group_left.
    const auto vector = fmt::format("on ({}) group_left () {}", labels,
                                    marker_vector(labels, camel_to_snake(name), selector, window));
    expr.replace(found, reference.size(), vector);
  }
  // The alert expression, trimmed, is multiplied by the applied marker on the same labels, so only
  // label sets with an applied marker remain.
  return fmt::format("({})\n* on ({}) group_left ()\n{}", base::trim_white_space(expr), labels, applied);
}

// Names are kept in order of appearance with duplicates. A prefix followed by a non-identifier
// character gives an empty name.
std::vector<std::string> collect_param_refs(std::string_view text) {
  std::vector<std::string> names;
  for (auto found = text.find(kParamPrefix); found != std::string_view::npos;
       found = text.find(kParamPrefix, found + kParamPrefix.size())) {
    names.emplace_back(take_identifier(text.substr(found + kParamPrefix.size())));
  }
  return names;
}

// Takes the longest leading run of ASCII letters, digits and underscores; it may be empty.
std::string_view take_identifier(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const char c = text[end];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) break;
    ++end;
  }
  return text.substr(0, end);
}

// Backslash, quote, \n, \r and \t get short escapes, and other control bytes and DEL become \xNN.
// Bytes of 0x80 and above are copied unchanged.
std::string quote_label_value(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Gives nullopt when the text parses and type-checks; otherwise the first problem as "line:column:
// message".
std::optional<std::string> check_promql(std::string_view text) {
  auto parsed = promql::parse_expression(text);
  if (parsed) return std::nullopt;
  return std::move(parsed).error().message;
}

}  // namespace mvd::spec
