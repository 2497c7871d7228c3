#pragma once
// The definitions behind spec_record_codec.h, for the files that compile them. A record
// with hand-written parse and to_json uses those; any other goes through its declaration.

#include <concepts>

#include "base/record.h"
#include "spec_model/objects/spec_record_codec.h"

namespace mvd::spec {

template <class T>
concept HandRead = requires(const base::Json& spec, const T& record) {
  { T::parse(spec) } -> std::same_as<base::Result<T>>;
  { record.to_json() } -> std::same_as<base::Json>;
};

template <class Record>
base::Result<Record> read_spec_record(const base::Json& spec) {
  if constexpr (HandRead<Record>) {
    return Record::parse(spec);
  } else {
    return base::from_json<Record>(spec);
  }
}

template <class Record>
base::Json write_spec_record(const Record& record) {
  if constexpr (HandRead<Record>) {
    return record.to_json();
  } else {
    return base::to_json(record);
  }
}

}  // namespace mvd::spec

// Compiles the codec of one record kind in the file that names it.
#define MVD_SPEC_RECORD_CODEC(Record)                                                   \
  template base::Result<Record> read_spec_record<Record>(const base::Json& spec); \
  template base::Json write_spec_record<Record>(const Record& record);
