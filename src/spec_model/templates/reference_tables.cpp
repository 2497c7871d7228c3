/*
 * Recognises reference tables inside a template instance's options and checks each one against the
 * template. parse_reference_table decides what a JSON value is by its keys.
 * check_template_references walks the options depth first, hands every recognised table to
 * check_reference, and descends only into values that are not references. Problems become text
 * messages in the context's list, each prefixed with the instance key.
 */
#include "spec_model/templates/reference_tables.h"

#include <fmt/format.h>

#include "base/text.h"

namespace mvd::spec {
namespace {

// True for an empty table as well; callers have already found one of the two keys.
bool only_keys(const base::Json& table, std::string_view first, std::string_view second) {
  for (const auto& [key, value] : table.items()) {
    if (key != first && key != second) return false;
  }
  return true;
}

void check_reference(const TemplateReference& reference, const ReferenceContext& context) {
  const auto key = context.instance_key;
  switch (reference.kind) {
    case TemplateReference::Kind::param:
      if (!context.tmpl.params.contains(reference.name)) {
        context.messages.push_back(fmt::format("{}: no parameter {}", key, base::quoted(reference.name)));
      }
      break;
    case TemplateReference::Kind::each:
      // { each = true } stands for the current element, so it is accepted only in an instance that
      // has forEach.
      if (!context.instance.for_each) {
        context.messages.push_back(fmt::format("{}: {{ each = true }} needs forEach", key));
      }
      break;
    case TemplateReference::Kind::component: {
      const auto kind = context.tmpl.agent_kind;
      if (kind != core::AgentKind::Vector && kind != core::AgentKind::Logstash) {
        context.messages.push_back(
            fmt::format("{}: component references are for vector and logstash templates", key));
        break;
      }
      const auto it = context.tmpl.instances.find(reference.name);
      // The named instance must exist and have no forEach; a missing instance and one with forEach
      // get the same message.
      if (it == context.tmpl.instances.end() || it->second.for_each) {
        context.messages.push_back(fmt::format("{}: component {} is no instance of the template without forEach",
                                               key, base::quoted(reference.name)));
      }
      break;
    }
    case TemplateReference::Kind::tag_keys:
      if (!context.telegraf) context.messages.push_back(fmt::format("{}: tagKeys is for telegraf templates", key));
      break;
  }
}

}  // namespace

std::optional<TemplateReference> parse_reference_table(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::optional<std::string> format;
  if (const auto it = value.find("format"); it != value.end() && it->is_string()) format = it->get<std::string>();

  // param and each tables may also carry format and are tried first. A table like { param = "x",
  // each = true } fails both only_keys tests, then the size test below, and counts as plain data.
  if (const auto it = value.find("param"); it != value.end() && it->is_string() && only_keys(value, "param", "format")) {
    return TemplateReference{TemplateReference::Kind::param, it->get<std::string>(), std::move(format), {}};
  }
  if (const auto it = value.find("each");
      it != value.end() && it->is_boolean() && it->get<bool>() && only_keys(value, "each", "format")) {
    return TemplateReference{TemplateReference::Kind::each, {}, std::move(format), {}};
  }
  // component and tagKeys tables take exactly one key and ignore the format read above.
  if (value.size() != 1) return std::nullopt;
  if (const auto it = value.find("component"); it != value.end() && it->is_string()) {
    return TemplateReference{TemplateReference::Kind::component, it->get<std::string>(), std::nullopt, {}};
  }
  if (const auto it = value.find("tagKeys"); it != value.end() && it->is_array()) {
    TemplateReference reference{TemplateReference::Kind::tag_keys, {}, std::nullopt, {}};
    // Non-text elements are skipped, so ["a", 1] yields just "a".
    for (const auto& element : *it) {
      if (element.is_string()) reference.tag_keys.push_back(element.get<std::string>());
    }
    return reference;
  }
  return std::nullopt;
}

void check_template_references(const base::Json& value, const ReferenceContext& context) {
  // A recognised reference is checked and not descended into; scalars end the walk.
  if (const auto reference = parse_reference_table(value)) {
    check_reference(*reference, context);
    return;
  }
  if (value.is_array() || value.is_object()) {
    // JSON tables hold their keys in ascending byte order, so this walks them in key order.
    for (const auto& element : value) check_template_references(element, context);
  }
}

}  // namespace mvd::spec
