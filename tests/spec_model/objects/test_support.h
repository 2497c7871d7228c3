#pragma once
// Reads a spec table as the record of a kind and gives back what it writes, or the
// message: the one text a table of cases compares against.

#include <string>
#include <string_view>

#include "base/json.h"
#include "spec_model/objects/spec_body.h"
#include "spec_model/objects/spec_object.h"

namespace mvd::spec::testing {

inline std::string read_body(SpecKind kind, std::string_view spec_text, std::string_view name = "x") {
  auto body = SpecBody::from_json(kind, name, base::Json::parse(spec_text));
  if (!body) return "error: " + body.error().message;
  return body->to_json().dump();
}

inline std::string read_document(std::string_view text) {
  auto object = SpecObject::from_json(base::Json::parse(text));
  if (!object) return "error: " + object.error().message;
  return object->to_json().dump();
}

// A case: the spec table and what it writes back ("error: " and the message on failure;
// an empty `want` means the table is written back exactly as given).
struct Case {
  std::string_view spec;
  std::string_view want;
};

inline std::string expected(const Case& c) {
  return c.want.empty() ? base::Json::parse(c.spec).dump() : std::string(c.want);
}

}  // namespace mvd::spec::testing
