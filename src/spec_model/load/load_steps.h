#pragma once
// The steps of loading a spec file around the typed decoding: first the path rule and the
// reading of the text, then the validation of the decoded object and its canonical text.
// Each step either hands on its result or stops the load with its diagnostics.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "spec_model/diagnostic.h"
#include "spec_model/load/read_toml.h"
#include "spec_model/objects/spec_kind.h"

namespace mvd::spec {

using Diagnostics = std::vector<Diagnostic>;

// The path rule, then the text read within its limits. One diagnostic on failure.
std::variant<SpecDocument, Diagnostics> read_spec_file(std::string_view path, std::string_view text);

// The "spec.schema" diagnostic of a document that does not decode.
Diagnostic schema_diagnostic(std::string_view path, std::string message);

// Validates the written form of the decoded object (`written`: apiVersion, kind, metadata
// and spec) and gives its canonical text with the file's comments, or the findings sorted
// by message.
std::variant<std::string, Diagnostics> validate_and_write(std::string_view path, SpecKind kind,
                                                          const base::Json& written,
                                                          const TomlLayout& layout);

}  // namespace mvd::spec
