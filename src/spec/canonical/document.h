#pragma once
// The canonical text of a whole spec document.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "spec/canonical/spec_comments.h"
#include "spec/canonical/toml_value.h"

namespace mvd::spec {

inline constexpr std::string_view kMetadataOrder[] = {"name", "owner", "description", "labels"};

// The key order of the spec table of the kind with this name; none for an unknown name.
std::optional<KeyOrder> spec_key_order(std::string_view kind_name);

// apiVersion and kind, then [metadata], then the spec table in the kind's key order, then
// the trailing comments; every kept comment beside the entry it was written at.
std::string write_canonical_spec(const base::Json& document, std::string_view kind_name,
                                 const SpecComments& comments);

}  // namespace mvd::spec
