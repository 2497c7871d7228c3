/*
 * Runs the load steps on either side of typed decoding, and tags each failure with the spec path
 * as its file. The path is checked before the text is read, so a bad path gives only
 * spec.invalid_path.
 */
#include "spec_model/load/load_steps.h"

#include <fmt/format.h>

#include "base/text.h"
#include "spec_model/canonical/document.h"
#include "spec_model/load/spec_path.h"
#include "spec_model/toml/collect_comments.h"
#include "spec_model/validate/validate_document.h"

namespace mvd::spec {

std::variant<SpecDocument, Diagnostics> read_spec_file(std::string_view path, std::string_view text) {
  if (!is_valid_spec_path(path)) {
    return Diagnostics{Diagnostic::in_file_formatted(
        "spec.invalid_path", fmt::format("invalid spec path {}", base::quoted(path)),
        std::string(path))};
  }
  auto read = read_spec_document(text);
  if (auto* error = std::get_if<ReadError>(&read)) {
    auto diagnostic =
        Diagnostic::in_file_formatted("spec.syntax", std::move(error->message), std::string(path));
    // The reader's line is kept when known; limit errors carry none, so line stays empty.
    diagnostic.line = error->line;
    return Diagnostics{std::move(diagnostic)};
  }
  return std::move(std::get<SpecDocument>(read));
}

Diagnostic schema_diagnostic(std::string_view path, std::string message) {
  return Diagnostic::in_file_formatted("spec.schema", std::move(message), std::string(path));
}

std::variant<std::string, Diagnostics> validate_and_write(std::string_view path, SpecKind kind,
                                                          const base::Json& written,
                                                          const TomlLayout& layout) {
  auto findings = validate_spec_document(path, kind, written);
  if (!findings.empty()) {
    // Sorting by message makes the list order independent of the order the checks ran.
    sort_diagnostics(findings);
    return findings;
  }
  // The canonical text is written only when validation found nothing.
  return write_canonical_spec(written, kind, comments_of_layout(layout));
}

}  // namespace mvd::spec
