#pragma once
// The single entry of the spec model: one spec file, given as its logical path and its
// whole text, becomes either the typed and validated object with its canonical text, or
// the diagnostics that refuse it. The caller reads the file; nothing here touches disk.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "spec_model/diagnostic.h"
#include "spec_model/objects/spec_object.h"

namespace mvd::spec {

struct LoadedSpec {
  SpecObject object;
  std::string path;       // exactly as given
  std::string canonical;  // the canonical TOML text, with the file's comments

  friend bool operator==(const LoadedSpec&, const LoadedSpec&) = default;
};

using SpecLoad = std::variant<LoadedSpec, std::vector<Diagnostic>>;

// Every diagnostic carries `file` = path. A list of validation findings is sorted by message.
SpecLoad load_spec_file(std::string_view path, std::string_view text);

// The findings of every check of the object, in the order the checks ran.
std::vector<Diagnostic> validate_spec_object(std::string_view path, const SpecObject& object);

}  // namespace mvd::spec
