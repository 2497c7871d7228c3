/*
 * Recognises and checks target-set references in a use's `with` values, and checks their format
 * texts. check_target_set_ref returns at the first problem, in a fixed order: unknown keys, the
 * targets name, each where entry, then the format. The format defaults to {address} and is checked
 * by check_target_format.
 */
#include "spec_model/templates/target_set_ref.h"

#include <fmt/format.h>

#include "base/text.h"
#include "spec_model/templates/target_names.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

constexpr std::string_view kDefaultFormat = "{address}";

TargetSetRefCheck invalid(std::string message) {
  return TargetSetRefCheck{TargetSetRefCheck::Kind::invalid, std::move(message), {}};
}

}  // namespace

TargetSetRefCheck check_target_set_ref(const base::Json& value) {
  // A value without a targets key is no reference at all, so other tables pass through as plain
  // data.
  if (!value.is_object() || value.find("targets") == value.end()) return {};
  for (const auto& [key, entry] : value.items()) {
    if (key != "targets" && key != "where" && key != "format") {
      return invalid(fmt::format("unknown key {} (targets, where, format)", base::quoted(key)));
    }
  }
  const auto& targets = value["targets"];
  if (!targets.is_string() || !is_valid_object_name(SpecKind::Targets, targets.get_ref<const std::string&>())) {
    return invalid("targets names a target set");
  }
  TargetSetRefCheck reference{TargetSetRefCheck::Kind::reference, {}, {}};
  if (const auto where = value.find("where"); where != value.end()) {
    if (!where->is_object()) return invalid("where is a table of attribute = value");
    // Entries come in the JSON table's key order. The first entry of the wrong shape ends the
    // check, and the entries gathered so far are dropped.
    for (const auto& [attribute, entry] : where->items()) {
      if (entry.is_string()) {
        reference.where.push_back({attribute, entry.get<std::string>(), false});
        continue;
      }
      const auto label = entry.is_object() && entry.size() == 1 ? entry.find("label") : entry.end();
      if (label == entry.end() || !label->is_string()) {
        return invalid(fmt::format("where.{} is a string or {{ label = \"<key>\" }}", attribute));
      }
      reference.where.push_back({attribute, label->get<std::string>(), true});
    }
  }
  std::string format(kDefaultFormat);
  if (const auto it = value.find("format"); it != value.end()) {
    if (!it->is_string()) return invalid("format is a string");
    format = it->get<std::string>();
  }
  if (auto message = check_target_format(format)) return invalid(std::move(*message));
  return reference;
}

std::optional<std::string> check_target_format(std::string_view format) {
  const auto problem = [&](std::string_view what) {
    return fmt::format("format {}{}", base::quoted(format), what);
  };
  std::size_t fields = 0;
  // Walks once, left to right: "{{" and "}}" are literal braces and are skipped, and "{" opens a
  // field that ends at the next "}". For "{address}:9100" the field is address and fields becomes
  // 1. "{{address}}" holds no field and is rejected.
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        ++i;
        continue;
      }
      const auto close = format.find('}', i + 1);
      if (close == std::string_view::npos) return problem(": unterminated {");
      // The name runs to the first "}", so "{a{b}" yields the name "a{b", which is no column name.
      const auto name = format.substr(i + 1, close - i - 1);
      if (!is_column_name(name)) return problem(fmt::format(": {{{}}} is not a field", name));
      ++fields;
      i = close;
    } else if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        ++i;
        continue;
      }
      return problem(": a single } (write }})");
    }
  }
  if (fields == 0) return problem(" names no field");
  return std::nullopt;
}

}  // namespace mvd::spec
