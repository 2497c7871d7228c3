#pragma once
// UTC times in records: RFC 3339 text with the fewest fraction digits that show it.

#include "base/record_codec.h"
#include "base/text.h"
#include "base/time.h"

namespace mvd::base {

template <>
struct Codec<UtcTime> {
  static std::string expected() { return "an RFC 3339 time"; }
  static Result<UtcTime> read(Source& source) {
    MVD_TRY_LET(text, Codec<std::string>::read(source));
    auto time = parse_rfc3339(text);
    if (!time) return source.error("invalid time " + json_string(text) + ": " + time.error().message);
    return *time;
  }
  static void write(Sink& sink, const UtcTime& value) { sink.string(format_rfc3339(value)); }
};

}  // namespace mvd::base
