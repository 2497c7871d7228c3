#pragma once
// New time-ordered UUIDs (version 7) in their hyphenated lower-case form.

#include <string>

namespace mvd::base {

std::string new_uuid_v7();

}  // namespace mvd::base
