#pragma once
// One spec document: its kind, its metadata and the record of its `spec` table, read
// from the JSON value the loader makes of the file and written back to one.

#include "base/json.h"
#include "base/result.h"
#include "spec_model/objects/metadata.h"
#include "spec_model/objects/spec_body.h"
#include "spec_model/objects/spec_kind.h"

namespace mvd::spec {

inline constexpr std::string_view kApiVersion = "v1";

struct SpecObject {
  SpecKind kind = SpecKind::Layer;
  Metadata metadata;
  SpecBody spec;

  // The document, or one message ready for the user.
  static base::Result<SpecObject> from_json(const base::Json& document);
  base::Json to_json() const;

  friend bool operator==(const SpecObject&, const SpecObject&) = default;
};

}  // namespace mvd::spec
