/*
 * Reads and writes a document's spec table by the kind's position in SpecBody's variant. SpecKind
 * values and variant alternatives are in the same order, so a kind cast to an index picks its
 * record type. read_at steps through the alternatives at compile time; Settings goes through
 * parse_settings_section with the document name, and every other kind goes through
 * read_spec_record. to_json splits the same way, using write_spec_record.
 */
#include "spec_model/objects/spec_body.h"

#include "spec_model/objects/spec_record_codec.h"

namespace mvd::spec {
namespace {

template <std::size_t I>
base::Result<SpecBody> read_at(std::size_t index, std::string_view name, const base::Json& spec) {
  using Variant = decltype(SpecBody::record);
  if constexpr (I < std::variant_size_v<Variant>) {
    if (index != I) return read_at<I + 1>(index, name, spec);
    using Record = std::variant_alternative_t<I, Variant>;
    base::Result<Record> record = [&] {
      if constexpr (std::is_same_v<Record, SettingsSection>) {
        return parse_settings_section(name, spec);
      } else {
        return read_spec_record<Record>(spec);
      }
    }();
    if (!record) return std::move(record).error();
    return SpecBody{Variant(std::in_place_index<I>, std::move(*record))};
  } else {
    // Reached only by a kind value past the last alternative.
    return base::fail("unknown kind");
  }
}

}  // namespace

base::Result<SpecBody> SpecBody::from_json(SpecKind kind, std::string_view name, const base::Json& spec) {
  return read_at<0>(static_cast<std::size_t>(kind), name, spec);
}

base::Json SpecBody::to_json() const {
  return std::visit(
      [](const auto& held) {
        using Record = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Record, SettingsSection>) {
          return settings_section_to_json(held);
        } else {
          return write_spec_record(held);
        }
      },
      record);
}

}  // namespace mvd::spec
