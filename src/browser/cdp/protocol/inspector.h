#pragma once
// The Inspector domain: what an attached worker reports of its own end.

#include <string_view>

#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::inspector {

struct TargetCrashed {
  static constexpr std::string_view method = "Inspector.targetCrashed";
};

}  // namespace mvd::browser::cdp::inspector
