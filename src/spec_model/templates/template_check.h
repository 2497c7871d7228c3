#pragma once
// The semantic check of a Template's spec: its parameters, instances, useTag and alerts.

#include <string_view>
#include <vector>

#include "spec_model/diagnostic.h"
#include "spec_model/objects/template.h"

namespace mvd::spec {

// Appends one diagnostic per problem, in the order parameters, instances, useTag, alerts.
void check_template(std::string_view path, const Template& tmpl, std::vector<Diagnostic>& diagnostics);

}  // namespace mvd::spec
