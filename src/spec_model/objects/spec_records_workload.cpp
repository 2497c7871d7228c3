// The spec record codecs of: Workload.

#include "spec_model/objects/spec_record_codec_impl.h"
#include "spec_model/objects/workload.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Workload)

}  // namespace mvd::spec
