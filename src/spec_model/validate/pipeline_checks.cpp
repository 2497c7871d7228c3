/*
 * Checks for the pipeline and attachment kinds. A pipeline must publish at least one input, and
 * each input is checked for its name, its remote-write source key, an HTTP(S) url and a non-empty
 * username. An attachment must name a pipeline and one of its inputs, and it may not list an empty
 * measurement.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

// Used only in the finding's message; is_input_source spells the full key itself.
constexpr std::string_view kInputSourcePlugin = "prometheus_remote_write";

// sources.prometheus_remote_write, with an optional name after a third point.
bool is_input_source(std::string_view source) {
  constexpr std::string_view kPrefix = "sources.prometheus_remote_write";
  if (!source.starts_with(kPrefix)) return false;
  source.remove_prefix(kPrefix.size());
  if (source.empty()) return true;
  return source.front() == '.' && source.find('.', 1) == std::string_view::npos;
}

}  // namespace

void check_pipeline(const base::Json& spec, Findings& findings) {
  const auto& inputs = table_member(spec, "inputs");
  // An absent inputs member reads as an empty table and gets the same finding.
  if (inputs.empty()) {
    findings.add("pipeline.inputs", "a pipeline publishes at least one input", "spec.inputs");
  }
  for (const auto& [name, input] : inputs.items()) {
    const auto location = fmt::format("spec.inputs.{}", name);
    if (!is_lower_name(name)) {
      findings.add("pipeline.input_name",
                   fmt::format("input name {} must match [a-z0-9_-]+", base::quoted(name)), location);
    }
    const auto source = text_or_empty(input, "source");
    if (!is_input_source(source)) {
      findings.add("pipeline.source",
                   fmt::format("source {} is not a sources.{}[.<name>] instance key",
                               base::quoted(source), kInputSourcePlugin),
                   fmt::format("{}.source", location));
    }
    const auto url = text_or_empty(input, "url");
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      findings.add("pipeline.url", fmt::format("url {} is not an HTTP(S) URL", base::quoted(url)),
                   fmt::format("{}.url", location));
    }
    if (text_or_empty(input, "username").empty()) {
      findings.add("pipeline.username", "username is empty", fmt::format("{}.username", location));
    }
  }
}

void check_attachment(const base::Json& spec, Findings& findings) {
  // Both missing fields share one finding and one location.
  if (text_or_empty(spec, "pipeline").empty() || text_or_empty(spec, "input").empty()) {
    findings.add("attachment.input", "an attachment names a pipeline and its input", "spec.input");
  }
  // Stops after the first empty name, so at most one finding is added. Elements that are not text
  // are ignored.
  for (const auto& measurement : array_member(spec, "measurements")) {
    if (measurement.is_string() && measurement.get_ref<const std::string&>().empty()) {
      findings.add("attachment.measurements", "measurements are non-empty names or patterns",
                   "spec.measurements");
      break;
    }
  }
}

}  // namespace mvd::spec
