/*
 * Declarations shared by the per-kind check files. The checks shown take a kind's spec table in
 * written JSON form and read it through the findings.h accessors, so absent or mistyped members
 * read as empty. They report each broken rule through Findings instead of returning a status.
 */
#pragma once
// The checks of each kind, over the kind's spec table. Each appends its findings.

#include <string_view>

#include "base/json.h"
#include "spec_model/validate/findings.h"

namespace mvd::spec {

void check_journey(const base::Json& spec, Findings& findings);
void check_usage(const base::Json& spec, Findings& findings);
void check_layer(const base::Json& spec, Findings& findings);
void check_route(const base::Json& spec, Findings& findings);
void check_settings(std::string_view section, const base::Json& spec, Findings& findings);
void check_rollout_policy(const base::Json& spec, Findings& findings);
void check_placement(const base::Json& spec, Findings& findings);
void check_pipeline(const base::Json& spec, Findings& findings);
void check_attachment(const base::Json& spec, Findings& findings);
void check_workload(std::string_view workload_name, const base::Json& spec, Findings& findings);

}  // namespace mvd::spec
