// The spec record codecs of: Workload.

#include "spec/objects/workload.h"
#include "spec/objects/spec_record_codec_impl.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Workload)

}  // namespace mvd::spec
