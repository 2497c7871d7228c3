#pragma once
// How the shared value types of src/core stand in spec records: a label selector is the
// JSON value handed whole to its own reader (whose text becomes the fault at the field's
// path) and written back as its object; an agent kind is an enumerated value.

#include <string>

#include "base/record.h"
#include "core/agent_kind.h"
#include "core/label_selector.h"

namespace mvd::base {

template <>
struct Codec<core::LabelSelector> {
  static std::string expected() { return "a label selector"; }
  static Result<core::LabelSelector> read(Source& source) {
    MVD_TRY_LET(value, source.take_value());
    auto selector = core::LabelSelector::from_value(value);
    if (!selector) return source.error(selector.error().message);
    return selector;
  }
  static void write(Sink& sink, const core::LabelSelector& selector) {
    sink.value(selector.to_value());
  }
};

template <>
struct Codec<core::AgentKind> {
  static std::string expected() { return "string or map"; }
  static Result<core::AgentKind> read(Source& source) {
    return read_variant<core::AgentKind>(source, [](std::string_view name) {
      return core::AgentKind::variant_from_name(name);
    });
  }
  static void write(Sink& sink, core::AgentKind kind) { sink.string(kind.name()); }
};

}  // namespace mvd::base
