/*
 * Character-level predicates for template parameter names, tag keys and alert names. After a first
 * character whose class each predicate chooses, all of them allow only ASCII letters, digits and
 * "_".
 */
#include "spec_model/templates/name_shapes.h"

#include <array>

namespace mvd::spec {
namespace {

constexpr std::size_t kMaxParamName = 63;
constexpr std::size_t kMaxAlertName = 128;
// Matched exactly and case-sensitively.
constexpr std::array<std::string_view, 3> kReservedLabels = {"template_version", "template", "host"};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// Skips index 0, whose rule differs per shape; an empty or one-character text passes.
bool rest_is_word(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_word(text[i])) return false;
  }
  return true;
}

}  // namespace

bool is_param_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxParamName && is_letter(name[0]) && rest_is_word(name);
}

bool is_tag_key(std::string_view key) {
  // "_x" passes, while "__x" and "9x" fail; no length limit applies here.
  return !key.empty() && (is_letter(key[0]) || key[0] == '_') && rest_is_word(key) && !key.starts_with("__");
}

bool is_reserved_label(std::string_view key) {
  for (const auto reserved : kReservedLabels) {
    if (key == reserved) return true;
  }
  return false;
}

bool is_unreserved_tag(std::string_view key) { return is_tag_key(key) && !is_reserved_label(key); }

bool is_alert_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxAlertName && name[0] >= 'A' && name[0] <= 'Z' && rest_is_word(name);
}

}  // namespace mvd::spec
