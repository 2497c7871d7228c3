#pragma once
// The semantic check of a Layer's template uses and their defaults.

#include <string_view>
#include <vector>

#include "spec_model/diagnostic.h"
#include "spec_model/objects/layer.h"

namespace mvd::spec {

// Appends one diagnostic per problem: the defaults' first, then each use in name order.
void check_layer_uses(std::string_view path, const Layer& layer, std::vector<Diagnostic>& diagnostics);

// The tags and alert labels of a use (or of the defaults), all findings at `location`.
void check_use_tags(bool telegraf, std::string_view path, std::string_view location, const StringTable& tags,
                    const StringTable& alert_labels, std::vector<Diagnostic>& diagnostics);

}  // namespace mvd::spec
