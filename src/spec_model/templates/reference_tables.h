#pragma once
// Reference tables: small tables written in place of a value in a template instance's
// options, standing for a parameter's value ({ param = "x" }), the current element of a
// repeated instance ({ each = true }), another instance ({ component = "key" }) or a list
// of tag keys ({ tagKeys = [...] }).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "spec_model/objects/template.h"

namespace mvd::spec {

struct TemplateReference {
  enum class Kind { param, each, component, tag_keys };
  Kind kind = Kind::param;
  std::string name;                   // the parameter (param) or the instance key (component)
  std::optional<std::string> format;  // param and each, when `format` is a text
  std::vector<std::string> tag_keys;  // the text elements of a tagKeys list, in order

  friend bool operator==(const TemplateReference&, const TemplateReference&) = default;
};

// The reference a value is, or nothing: a table of any other shape is plain data.
std::optional<TemplateReference> parse_reference_table(const base::Json& value);

// What a reference walk reads: the template, the instance whose options are walked, and
// where its findings go.
struct ReferenceContext {
  const Template& tmpl;
  std::string_view instance_key;
  const TemplateInstance& instance;
  bool telegraf = false;
  std::vector<std::string>& messages;
};

// Checks every reference table in `value` (depth first, tables in key order) against the
// template, appending one message per problem.
void check_template_references(const base::Json& value, const ReferenceContext& context);

}  // namespace mvd::spec
