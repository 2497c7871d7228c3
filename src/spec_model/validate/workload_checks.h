#pragma once
// What the two halves of the Workload check share within one call.

#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "spec_model/validate/findings.h"

namespace mvd::spec {

struct WorkloadNames {
  std::set<std::string, std::less<>> ports;   // port names that passed their rule
  std::set<std::string, std::less<>> routes;  // effective route names
};

// Environment, pod monitor, resources, persistence, volumes, tolerations, priority class.
void check_workload_pod(const base::Json& spec, const WorkloadNames& names, Findings& findings);

// True when the text holds a Unicode white-space character.
bool has_white_space(std::string_view text);

}  // namespace mvd::spec
