#pragma once
// Template alerts rendered as the PromQL rules the platform evaluates: the alert's own
// expression, its parameter references replaced by the marker series that each use of the
// template sets, joined with the series of the applied uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spec_model/objects/template.h"

namespace mvd::spec {

// The name every marker series begins with.
inline constexpr std::string_view kMarkerPrefix = "marovindale_use";

// The rule expression of `alert` in the template named `template_name` at `version`.
std::string render_alert_promql(std::string_view template_name, std::string_view version, const Template& tmpl,
                                const Alert& alert);

// The names of every "$param." reference in the text, in order, repeats kept; a reference
// followed by no name character gives an empty name.
std::vector<std::string> collect_param_refs(std::string_view text);

// The longest prefix of ASCII letters, digits and "_".
std::string_view take_identifier(std::string_view text);

// A PromQL label value in double quotes. Every character that could end the string or
// change what follows is escaped, so a value never alters the rule around it.
std::string quote_label_value(std::string_view text);

// Nothing when the text is one well-formed PromQL expression, else the parser's message.
std::optional<std::string> check_promql(std::string_view text);

}  // namespace mvd::spec
