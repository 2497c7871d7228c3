#pragma once
// Target-set references: { targets = "<set>", where = { attr = "value" | { label = "k" } },
// format = "{address}:9100" } in a use's `with`, and their format texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace mvd::spec {

struct TargetWhere {
  std::string attribute;
  std::string value;      // the value to match, or the label key when `is_label`
  bool is_label = false;  // { label = "<key>" }
};

struct TargetSetRefCheck {
  enum class Kind { not_a_reference, invalid, reference };
  Kind kind = Kind::not_a_reference;
  std::string message;             // invalid only
  std::vector<TargetWhere> where;  // reference only, in ascending attribute order
};

// Whether a `with` value is a target-set reference; the first problem of one that is
// malformed.
TargetSetRefCheck check_target_set_ref(const base::Json& value);

// Nothing for a format with at least one field ({name}, "{{" and "}}" for braces), else
// the message.
std::optional<std::string> check_target_format(std::string_view format);

}  // namespace mvd::spec
