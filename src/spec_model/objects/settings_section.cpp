/*
 * Turns a section name and a spec value into the matching SettingsSection alternative, and turns
 * one back into JSON. The name's position in kSettingsSectionNames is found first, then parse_at
 * steps through the variant's alternatives at compile time until it reaches that position and
 * calls that alternative's parse.
 */
#include "spec_model/objects/settings_section.h"

#include "base/record.h"
#include "base/text.h"

namespace mvd::spec {
namespace {

// Name "vector" gives index 2, which passes through I = 0 and 1 before VectorSettings::parse runs.
template <std::size_t I>
base::Result<SettingsSection> parse_at(std::size_t index, const base::Json& spec) {
  if constexpr (I < std::variant_size_v<SettingsSection>) {
    if (index != I) return parse_at<I + 1>(index, spec);
    using Section = std::variant_alternative_t<I, SettingsSection>;
    auto section = Section::parse(spec);
    if (!section) return std::move(section).error();
    return SettingsSection(std::in_place_index<I>, std::move(*section));
  } else {
    // parse_settings_section only passes positions below the array's nine entries, which match the
    // variant's nine alternatives.
    return base::fail("no such settings section");
  }
}

}  // namespace

base::Result<SettingsSection> parse_settings_section(std::string_view name, const base::Json& spec) {
  for (std::size_t i = 0; i < kSettingsSectionNames.size(); ++i) {
    if (kSettingsSectionNames[i] == name) return parse_at<0>(i, spec);
  }
  std::string names;
  for (auto known : kSettingsSectionNames) {
    if (!names.empty()) names += ", ";
    names += known;
  }
  return base::fail("unknown Settings object " + base::quoted(name) + "; expected one of " + names);
}

base::Json settings_section_to_json(const SettingsSection& section) {
  return std::visit([](const auto& s) { return base::to_json(s); }, section);
}

std::string_view settings_section_name(const SettingsSection& section) {
  // Works because the names array and the variant share one order.
  return kSettingsSectionNames[section.index()];
}

}  // namespace mvd::spec
