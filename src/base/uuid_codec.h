#pragma once
// UUIDs in records: the hyphenated text form.

#include "base/record_codec.h"
#include "base/text.h"
#include "base/uuid.h"

namespace mvd::base {

template <>
struct Codec<Uuid> {
  static std::string expected() { return "a UUID"; }
  static Result<Uuid> read(Source& source) {
    auto text = Codec<std::string>::read(source);
    if (!text) return text.error();
    if (auto id = Uuid::parse(*text)) return *id;
    return source.error("invalid UUID " + json_string(*text));
  }
  static void write(Sink& sink, const Uuid& value) { sink.string(value.to_string()); }
};

}  // namespace mvd::base
