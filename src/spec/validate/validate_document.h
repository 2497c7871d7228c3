#pragma once
// Validation of one decoded spec document: the checks common to every kind, then the
// checks of its kind. Findings come back in the order the checks ran.

#include <string_view>
#include <vector>

#include "base/json.h"
#include "spec/validate/findings.h"

namespace mvd::spec {

// `document` is the written form of the decoded object: apiVersion, kind, metadata and
// spec, defaults filled in.
std::vector<Finding> validate_spec_document(std::string_view path, std::string_view kind_name,
                                               const base::Json& document);

// The directory a kind's files live under, or nothing for an unknown kind.
std::string_view kind_directory(std::string_view kind_name);

}  // namespace mvd::spec
