#include "spec_model/load/load_spec.h"

#include "spec_model/load/load_steps.h"
#include "spec_model/validate/validate_document.h"

namespace mvd::spec {

std::vector<Diagnostic> validate_spec_object(std::string_view path, const SpecObject& object) {
  return validate_spec_document(path, object.kind, object.to_json());
}

SpecLoad load_spec_file(std::string_view path, std::string_view text) {
  auto read = read_spec_file(path, text);
  if (auto* diagnostics = std::get_if<Diagnostics>(&read)) return std::move(*diagnostics);
  const auto& document = std::get<SpecDocument>(read);

  auto decoded = SpecObject::from_json(document.value);
  if (!decoded) return Diagnostics{schema_diagnostic(path, std::move(decoded).error().message)};

  // The checks and the canonical text both read the object as its records write it:
  // defaults filled in, values the writers leave out gone.
  const auto written = decoded->to_json();
  auto checked = validate_and_write(path, decoded->kind, written, document.layout);
  if (auto* diagnostics = std::get_if<Diagnostics>(&checked)) return std::move(*diagnostics);
  return LoadedSpec{std::move(decoded).value(), std::string(path),
                    std::move(std::get<std::string>(checked))};
}

}  // namespace mvd::spec
