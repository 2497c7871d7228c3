#pragma once
// UUIDs in records: read from a string in any of the forms Uuid::parse takes, written in
// the lower-case hyphenated form.

#include "base/record_codec.h"
#include "base/uuid.h"

namespace mvd::base {

template <>
struct Codec<Uuid> {
  static std::string expected() { return "a UUID"; }
  static Result<Uuid> read(Source& source) {
    MVD_TRY_LET(kind, source.peek());
    if (kind != JsonKind::string) return invalid_type_here(source, expected());
    MVD_TRY_LET(scalar, source.take_scalar());
    if (auto id = Uuid::parse(scalar.string)) return *id;
    return source.error(invalid_value(describe(scalar), expected()));
  }
  static void write(Sink& sink, const Uuid& value) { sink.string(value.to_string()); }
};

}  // namespace mvd::base
