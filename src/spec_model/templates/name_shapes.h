#pragma once
// The name shapes of template parameters, tags and alerts.

#include <string_view>

namespace mvd::spec {

// 1 to 63 characters: an ASCII letter, then ASCII letters, digits or "_".
bool is_param_name(std::string_view name);
// An ASCII letter or "_", then ASCII letters, digits or "_"; not beginning with "__".
bool is_tag_key(std::string_view key);
// A tag key that is none of the labels rendered alert rules join and select by.
bool is_unreserved_tag(std::string_view key);
bool is_reserved_label(std::string_view key);
// 1 to 128 characters: an ASCII capital, then ASCII letters, digits or "_".
bool is_alert_name(std::string_view name);

}  // namespace mvd::spec
