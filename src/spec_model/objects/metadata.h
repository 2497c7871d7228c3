#pragma once
// The metadata table of every spec document.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "spec_model/objects/tables.h"

namespace mvd::spec {

struct Metadata {
  std::string name;  // for Settings documents it also chooses the section
  std::string owner;
  std::optional<std::string> description;
  StringTable labels;

  // Reads the value of `metadata`; messages carry no path inside the table.
  static base::Result<Metadata> parse(const base::Json& value);
  base::Json serialize() const { return base::to_json(*this); }

  static constexpr auto record() {
    using base::field;
    return base::record("Metadata", field("name", &Metadata::name), field("owner", &Metadata::owner),
                        field("description", &Metadata::description),
                        field("labels", &Metadata::labels).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

}  // namespace mvd::spec
