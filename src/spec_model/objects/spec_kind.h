#pragma once
// The fourteen kinds of spec document, with the directory each kind's files live under.

#include <array>
#include <string_view>

#include "base/result.h"

namespace mvd::spec {

enum class SpecKind {
  Layer, Route, Secret, Journey, Usage, Workload, RolloutPolicy, ApprovalPolicy,
  Settings, Placement, Template, Targets, Pipeline, Attachment,
};

inline constexpr std::array kAllSpecKinds = {
    SpecKind::Layer,    SpecKind::Route,         SpecKind::Secret,         SpecKind::Journey,
    SpecKind::Usage,    SpecKind::Workload,      SpecKind::RolloutPolicy,  SpecKind::ApprovalPolicy,
    SpecKind::Settings, SpecKind::Placement,     SpecKind::Template,       SpecKind::Targets,
    SpecKind::Pipeline, SpecKind::Attachment,
};

// The kind's name as documents write it; also its display form in messages.
std::string_view spec_kind_name(SpecKind kind);
// The directory (with its final slash) under which documents of the kind live.
std::string_view spec_kind_directory(SpecKind kind);
// The kind named exactly by `text`, or "unknown SpecKind "<text>"".
base::Result<SpecKind> spec_kind_from_str(std::string_view text);

}  // namespace mvd::spec
