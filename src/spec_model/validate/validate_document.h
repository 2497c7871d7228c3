#pragma once
// Validation of one decoded spec document: the checks common to every kind, then the
// checks of its kind. Findings come back in the order the checks ran.

#include <string_view>
#include <vector>

#include "base/json.h"
#include "spec_model/diagnostic.h"
#include "spec_model/objects/spec_kind.h"

namespace mvd::spec {

// `document` is the written form of the decoded object: apiVersion, kind, metadata and
// spec, defaults filled in.
std::vector<Diagnostic> validate_spec_document(std::string_view path, SpecKind kind,
                                               const base::Json& document);

}  // namespace mvd::spec
