#pragma once
// Runs the validation of one document and shows each finding as "code|message|location".

#include <string>
#include <vector>

#include "base/json.h"
#include "spec_model/validate/validate_document.h"

namespace mvd::spec::testing {

inline std::vector<std::string> describe(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) {
    // Every finding names the file and never a line.
    out.push_back(d.code + "|" + d.message + "|" + d.location.value_or("-") +
                  (d.file ? "" : "|no file") + (d.line ? "|a line" : ""));
  }
  return out;
}

inline base::Json document(std::string_view kind, std::string_view name, base::Json spec) {
  return base::Json{{"apiVersion", "v1"},
                    {"kind", kind},
                    {"metadata", base::Json{{"name", name}, {"owner", "web-team"}}},
                    {"spec", std::move(spec)}};
}

// The findings of a document of `kind` named `name` under its own directory.
inline std::vector<std::string> findings(std::string_view kind_name, std::string_view name,
                                         base::Json spec) {
  const auto kind = *spec_kind_from_str(kind_name);
  const std::string path = std::string(spec_kind_directory(kind)) + "x.toml";
  return describe(validate_spec_document(path, kind, document(kind_name, name, std::move(spec))));
}

// `base` with the top-level entries of `patch` put over it; a null value removes the key.
inline base::Json patched(base::Json base, const base::Json& patch) {
  for (const auto& [key, value] : patch.items()) {
    if (value.is_null()) base.erase(key);
    else base[key] = value;
  }
  return base;
}

using Findings = std::vector<std::string>;

}  // namespace mvd::spec::testing
