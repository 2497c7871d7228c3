#pragma once
// The canonical text of a whole spec document.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "spec_model/canonical/toml_value.h"
#include "spec_model/objects/spec_kind.h"
#include "spec_model/toml/comments.h"

namespace mvd::spec {

inline constexpr std::string_view kMetadataOrder[] = {"name", "owner", "description", "labels"};

// The key order of the spec table of a kind.
KeyOrder spec_key_order(SpecKind kind);

// apiVersion and kind, then [metadata], then the spec table in the kind's key order, then
// the trailing comments; every kept comment beside the entry it was written at.
std::string write_canonical_spec(const base::Json& document, SpecKind kind,
                                 const SpecComments& comments);

}  // namespace mvd::spec
