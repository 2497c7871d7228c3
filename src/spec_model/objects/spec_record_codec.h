#pragma once
// Reading and writing the spec record of one kind. The templates are defined in
// spec_record_codec_impl.h and compiled, a few kinds per file, in the spec_records_*.cpp
// files: the record codecs are heavy to compile, and one file holding all of them held up
// the whole build.

#include "base/json.h"
#include "base/result.h"

namespace mvd::spec {

template <class Record>
base::Result<Record> read_spec_record(const base::Json& spec);

template <class Record>
base::Json write_spec_record(const Record& record);

}  // namespace mvd::spec
