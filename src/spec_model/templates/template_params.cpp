/*
 * Checks a JSON value against a template parameter's declared type and, for string and duration
 * parameters, against the parameter's list of allowed values, giving a message for the first
 * problem found. It also turns camelCase names into snake_case words.
 */
#include "spec_model/templates/template_params.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "core/duration.h"

namespace mvd::spec {
namespace {

constexpr std::string_view kSecretRef = "secretRef";

bool has_key(const base::Json& table, std::string_view key) {
  return table.is_object() && table.find(key) != table.end();
}

std::optional<std::string> check_allowed(const Param& param, const std::string& text) {
  // An empty list of allowed values accepts any text.
  if (param.values.empty()) return std::nullopt;
  for (const auto& allowed : param.values) {
    if (allowed == text) return std::nullopt;
  }
  return fmt::format("{} is not one of {}", base::quoted(text), fmt::join(param.values, ", "));
}

bool fits_type(ParamType type, const base::Json& value) {
  switch (type) {
    case ParamType::string: return value.is_string();
    case ParamType::integer: return value.is_number_integer();
    case ParamType::number: return value.is_number();
    case ParamType::boolean: return value.is_boolean();
    case ParamType::duration: return value.is_string() && core::parse_duration(value.get_ref<const std::string&>());
    case ParamType::list: return value.is_array();
    // A table that carries a secretRef key is refused here, so such a value can only fit a secret
    // parameter. A secret needs that key to hold a string, and other keys may sit beside it.
    case ParamType::table: return value.is_object() && !has_key(value, kSecretRef);
    case ParamType::secret: {
      if (!value.is_object()) return false;
      const auto it = value.find(kSecretRef);
      return it != value.end() && it->is_string();
    }
  }
  // Reached only for a ParamType value outside the listed cases.
  return false;
}

}  // namespace

std::optional<std::string> check_param_value(const Param& param, const base::Json& value) {
  if (!fits_type(param.type, value)) {
    return fmt::format("expected a {}", enum_names(ParamType{})[static_cast<std::size_t>(param.type)]);
  }
  // Only string and duration values are held to the allowed list; for the other types a non-empty
  // list is ignored.
  if (param.type == ParamType::string || param.type == ParamType::duration) {
    return check_allowed(param, value.get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::string camel_to_snake(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      if (i != 0) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace mvd::spec
