/*
 * Describes the records through which layers and templates share templates. Each record's static
 * record() lists its JSON keys, members and markings for the generic codec. Use and UseDefaults
 * hold a layer's call of a template, with its arguments, tags and alert labels. ForEach, Param and
 * Alert are the parts of a Template that parse_template_instances, parse_params and parse_alerts
 * decode. Every record here is marked deny_unknown_keys.
 */
#pragma once
// The records layers and templates share templates through: a layer's uses of a
// template and their defaults, and a template's parameters, repetitions and alerts.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "spec_model/objects/tables.h"

namespace mvd::spec {

struct UseDefaults {
  StringTable tags;
  StringTable alert_labels;

  // Empty only when both tables are empty, which is the test that matches its skip_empty fields.
  bool empty() const { return tags.empty() && alert_labels.empty(); }

  static constexpr auto record() {
    using base::field;
    return base::record("UseDefaults", field("tags", &UseDefaults::tags).defaulted().skip_empty(),
                        field("alertLabels", &UseDefaults::alert_labels).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const UseDefaults&, const UseDefaults&) = default;
};

struct Use {
  // Stored under the JSON key "template", not "templateName".
  std::string template_name;
  // Argument values are kept as raw JSON, so nothing here checks them against the ParamType of the
  // parameter they fill.
  JsonTable with;
  StringTable tags;
  StringTable alert_labels;
  // notes is the only optional member of Use; template is the only member with no defaulted
  // marking.
  std::optional<std::string> notes;

  // The layer's default tags with this use's tags put over them.
  StringTable effective_tags(const UseDefaults& defaults) const;
  StringTable effective_alert_labels(const UseDefaults& defaults) const;

  static constexpr auto record() {
    using base::field;
    return base::record("Use", field("template", &Use::template_name),
                        field("with", &Use::with).defaulted().skip_empty(),
                        field("tags", &Use::tags).defaulted().skip_empty(),
                        field("alertLabels", &Use::alert_labels).defaulted().skip_empty(),
                        field("notes", &Use::notes))
        .deny_unknown_keys();
  }
  friend bool operator==(const Use&, const Use&) = default;
};

struct ForEach {
  // param is required. tag is an optional string with no default.
  std::string param;
  std::optional<std::string> tag;

  static constexpr auto record() {
    using base::field;
    return base::record("ForEach", field("param", &ForEach::param), field("tag", &ForEach::tag))
        .deny_unknown_keys();
  }
  friend bool operator==(const ForEach&, const ForEach&) = default;
};

enum class ParamType { string, integer, number, boolean, duration, list, table, secret };
// The eight names are listed in enumerator order, and the array length must grow with the enum.
constexpr std::array<std::string_view, 8> enum_names(ParamType) {
  return {"string", "integer", "number", "boolean", "duration", "list", "table", "secret"};
}

struct Param {
  ParamType type = ParamType::string;
  bool required = false;
  // The JSON key is "default", a C++ keyword, hence the member name. The value is kept as JSON and
  // is not checked against type in this record.
  std::optional<base::Json> default_value;
  std::vector<std::string> values;
  bool alert = false;
  std::optional<std::string> description;

  static constexpr auto record() {
    using base::field;
    return base::record("Param", field("type", &Param::type),
                        field("required", &Param::required).defaulted().skip_false(),
                        field("default", &Param::default_value),
                        field("values", &Param::values).defaulted().skip_empty(),
                        field("alert", &Param::alert).defaulted().skip_false(),
                        field("description", &Param::description))
        .deny_unknown_keys();
  }
  friend bool operator==(const Param&, const Param&) = default;
};

struct Alert {
  std::optional<std::string> expr;
  std::optional<std::string> absent;
  // window and for_duration are required strings, unlike the optional expr and absent.
  // for_duration maps to the key "for", which is a C++ keyword.
  std::string window;
  std::string for_duration;
  std::optional<std::string> summary;
  std::optional<std::string> description;
  // labels is the only Alert field marked defaulted.
  StringTable labels;

  static constexpr auto record() {
    using base::field;
    return base::record("Alert", field("expr", &Alert::expr), field("absent", &Alert::absent),
                        field("window", &Alert::window), field("for", &Alert::for_duration),
                        field("summary", &Alert::summary), field("description", &Alert::description),
                        field("labels", &Alert::labels).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const Alert&, const Alert&) = default;
};

}  // namespace mvd::spec
