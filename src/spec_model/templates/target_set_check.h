#pragma once
// The semantic check of a Targets object: where its targets come from and which
// attributes they carry.

#include <string_view>
#include <vector>

#include "spec_model/diagnostic.h"
#include "spec_model/objects/targets.h"

namespace mvd::spec {

// The largest target set.
inline constexpr std::uint32_t kMaxTargets = 20000;

// Appends one diagnostic per problem; never stops early.
void check_targets(std::string_view path, const Targets& targets, std::vector<Diagnostic>& diagnostics);

}  // namespace mvd::spec
