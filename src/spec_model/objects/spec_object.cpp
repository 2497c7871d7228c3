/*
 * Checks a whole document, builds a SpecObject from it and writes one back. from_json checks in a
 * fixed order: table shape, top-level keys, apiVersion, kind, metadata, then spec. It returns the
 * first failure, so a document with both an unknown key and a bad kind reports only the key.
 */
#include "spec_model/objects/spec_object.h"

#include "base/text.h"

namespace mvd::spec {

base::Result<SpecObject> SpecObject::from_json(const base::Json& document) {
  if (!document.is_object()) return base::fail("document must be a table");
  for (const auto& [key, _] : document.items()) {
    if (key != "apiVersion" && key != "kind" && key != "metadata" && key != "spec")
      return base::fail("unknown top-level key " + base::quoted(key));
  }

  auto api_version = document.find("apiVersion");
  // A non-string apiVersion is reported as missing, and the same holds for kind below.
  if (api_version == document.end() || !api_version->is_string()) return base::fail("missing apiVersion");
  const auto& version = api_version->get_ref<const std::string&>();
  if (version != kApiVersion)
    return base::fail("unsupported apiVersion " + base::quoted(version) + ", expected " + base::quoted(kApiVersion));

  auto kind_value = document.find("kind");
  if (kind_value == document.end() || !kind_value->is_string()) return base::fail("missing kind");
  auto kind = spec_kind_from_str(kind_value->get_ref<const std::string&>());
  if (!kind) return std::move(kind).error();

  auto metadata_value = document.find("metadata");
  if (metadata_value == document.end()) return base::fail("missing [metadata]");
  auto metadata = Metadata::parse(*metadata_value);
  if (!metadata) return base::fail("metadata: " + metadata.error().message);

  // A missing spec table reads as an empty table, so the kind's reader always gets a value. The
  // static keeps the referenced object alive beyond this call.
  static const base::Json kEmptySpec = base::Json::object();
  auto spec_value = document.find("spec");
  const base::Json& spec = spec_value == document.end() ? kEmptySpec : *spec_value;
  // Metadata has to be read first, because a Settings document picks its section by the metadata
  // name.
  auto body = SpecBody::from_json(*kind, metadata->name, spec);
  if (!body) return base::fail("spec: " + body.error().message);

  return SpecObject{*kind, std::move(*metadata), std::move(*body)};
}

base::Json SpecObject::to_json() const {
  auto out = base::Json::object();
  // Always writes kApiVersion, so any document read successfully is written back with that
  // version.
  out["apiVersion"] = kApiVersion;
  out["kind"] = spec_kind_name(kind);
  out["metadata"] = metadata.serialize();
  out["spec"] = spec.to_json();
  return out;
}

}  // namespace mvd::spec
