#pragma once
// The name rules that the checks of several kinds share.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/agent_kind.h"
#include "spec_model/objects/spec_kind.h"

namespace mvd::spec {

// A Secret's name: letters, digits and '_'. Any other kind: a lower-case DNS-like name of
// 1 to 253 bytes.
bool is_valid_object_name(SpecKind kind, std::string_view name);
// 1 to 63 bytes of a-z, 0-9 and '-', not beginning with '-'.
bool is_team_slug(std::string_view text);
// At most 256 characters, none of them a control character.
bool is_valid_label_value(std::string_view text);
// A label entry: a valid label key with a text value that `is_valid_label_value` accepts.
bool is_valid_label(std::string_view key, const base::Json& value);
// Non-empty; ASCII letters, digits and '_' (the names journeys give their secrets).
bool is_secret_name(std::string_view text);
// Non-empty; a-z, 0-9, '_' and '-' (product and pipeline input names).
bool is_lower_name(std::string_view text);
// A metric label name: a letter or '_' first, then letters, digits and '_'; not "__…".
bool is_label_name(std::string_view text);

// Nothing for a valid instance key of the agent kind, else the message of the finding.
std::optional<std::string> check_instance_key(core::AgentKind kind, std::string_view key);

}  // namespace mvd::spec
